// What the sync reads in Webflow's answers to its writes.

/** Webflow's code in an error answer; undefined for any other answer. */
export function codeOf(answer: unknown): unknown {
	return typeof answer === 'object' && answer !== null ? (answer as { code?: unknown }).code : undefined;
}

/** Whether an answer says that the item (or its variant in the locale) is not there: deleted in Webflow. */
export const isGone = (answer: unknown) =>
	codeOf(answer) === 'resource_not_found' || codeOf(answer) === 'item_not_found';

/**
 * The id of the item that an answer of Webflow describes; undefined for an error answer (one with a `code`, or
 * without an `id`).
 */
export function itemIdOf(answer: unknown): string | undefined {
	if (typeof answer !== 'object' || answer === null || 'code' in answer) return undefined;
	const { id } = answer as { id?: unknown };
	return typeof id === 'string' && id !== '' ? id : undefined;
}

/** The ids that an answer to a publication names as published; undefined for an error answer. */
export function publishedIdsOf(answer: unknown): Set<string> | undefined {
	if (typeof answer !== 'object' || answer === null || 'code' in answer) return undefined;
	const { publishedItemIds } = answer as { publishedItemIds?: unknown };
	return Array.isArray(publishedItemIds) ? new Set(publishedItemIds.map(String)) : undefined;
}
