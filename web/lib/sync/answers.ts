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

/** Whether an answer refuses a live write because the item's variant was never published (409 "conflict"). */
export function isNeverPublished(answer: unknown): boolean {
	const message = (answer as { message?: unknown } | null)?.message;
	return codeOf(answer) === 'conflict' && typeof message === 'string' && /never been published/i.test(message);
}

/** The reasons an answer to a publication gives for the items it did not publish. */
export function publicationErrorsOf(answer: unknown): string {
	const errors = (answer as { errors?: unknown } | null)?.errors;
	const texts = Array.isArray(errors) ? errors.map((error) => (typeof error === 'string' ? error : JSON.stringify(error))) : [];
	return texts.join('; ');
}

/** Whether an answer refuses a write because another item of the locale holds its slug. */
export function isSlugTaken(answer: unknown): boolean {
	const details = (answer as { details?: unknown } | null)?.details;
	if (codeOf(answer) !== 'validation_error' || !Array.isArray(details)) return false;
	return details.some((detail: unknown) => {
		const { param, description } = (detail ?? {}) as { param?: unknown; description?: unknown };
		return param === 'slug' && typeof description === 'string' && /already in database/i.test(description);
	});
}
