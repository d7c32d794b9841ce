// Writes that Webflow answered with an error instead of an item. A run goes on after a refusal, so that every other
// record still reaches Webflow, counts only the writes Webflow accepted, and ends as a failure that says how many
// writes were refused and what Webflow said to the first of them.

import type { SyncCounters } from './counters';

// The reason of a refusal is cut to this length: a whole answer can be long.
const MAX_REASON = 300;

/** What a run that ended because of refused writes rejects with. */
export class RefusedWritesError extends Error {
	constructor(
		readonly count: number,
		readonly first: string,
		/** The writes Webflow accepted. */
		readonly counters: SyncCounters
	) {
		super(`Webflow refused ${count} ${count === 1 ? 'write' : 'writes'}; the first: ${first}`);
		this.name = 'RefusedWritesError';
	}
}

function clip(text: string): string {
	return text.length > MAX_REASON ? `${text.slice(0, MAX_REASON - 1)}…` : text;
}

/** Webflow's reason in an error answer: its message (or code), with the details of a validation error. */
export function refusalReason(answer: unknown): string {
	if (typeof answer !== 'object' || answer === null) return clip(JSON.stringify(answer) ?? String(answer));
	const { code, message, details } = answer as { code?: unknown; message?: unknown; details?: unknown };
	const head =
		typeof message === 'string' && message !== ''
			? message
			: typeof code === 'string'
				? code
				: JSON.stringify(answer);
	const notes = Array.isArray(details)
		? details.map((detail: unknown) => {
				const description = (detail as { description?: unknown } | null)?.description;
				return typeof description === 'string' ? description : JSON.stringify(detail);
			})
		: [];
	return clip(notes.length > 0 ? `${head} (${notes.join('; ')})` : head);
}

/** The refusals of one run. */
export class Refusals {
	count = 0;
	#first: string | undefined;

	add(answer: unknown): void {
		this.count++;
		this.#first ??= refusalReason(answer);
	}

	/** The failure that ends a run with refusals; undefined when there were none. */
	error(counters: SyncCounters): RefusedWritesError | undefined {
		return this.count > 0 ? new RefusedWritesError(this.count, this.#first ?? '', counters) : undefined;
	}
}

/** A run's failure in words, for a progress text or a notification. */
export function failureReason(error: unknown): string {
	if (error instanceof Error) return error.message;
	if (typeof error === 'string') {
		// The host's error values arrive as JSON text: a message keeps its double quotes.
		try {
			const parsed: unknown = JSON.parse(error);
			if (typeof parsed === 'string') return parsed;
		} catch {
			// a plain text
		}
		return error;
	}
	return clip(JSON.stringify(error) ?? String(error));
}
