// What one sync run of a site holds while it goes: its clients, the item indexes as they stand, what Webflow
// accepted and refused, and whether it has been ended from outside. The locale loop (locale-sync.ts) and the
// writing of items (item-writer.ts) share it.
import { isTokenRefusal, TokenRefusedError } from '$lib/webflow/refused-token';
import type { WebflowSite } from '$lib/webflow/site';
import type { ItemIndex, Language } from '$lib/webflow/item-index';
import { codeOf } from './answers';
import { noCounts } from './counters';
import { IndexLookup } from './index-memory';
import type { Progress } from './progress';
import { Refusals } from './refusals';

/** What a run needs of the site's Webflow client. */
export type SyncedSite = Pick<
	WebflowSite,
	| 'siteId'
	| 'token'
	| 'fileKVStore'
	| 'getLanguages'
	| 'getAllCollectionItems'
	| 'createItem'
	| 'createLocalizedItem'
	| 'publishItems'
	| 'updateItem'
>;

export type Kind = 'vendor' | 'collection' | 'product';
export const KINDS = ['vendor', 'collection', 'product'] as const;

/** A record as sent: `slug` and `name` are read, `updatedAt` is taken out before sending. */
export type SentRecord = { slug: string; name: string; updatedAt?: string } & Record<string, unknown>;
/** A record that may be created: a vendor, or a sent record. */
export type ItemRecord = { slug: string; name: string; 'shopify-id'?: unknown };

/** A run ended from outside before its end: nothing more was sent. */
export class SyncEndedError extends Error {
	constructor() {
		super('the sync was ended before it was done');
		this.name = 'SyncEndedError';
	}
}

export class RunState {
	readonly counters = noCounts();
	readonly indexes: Record<Kind, ItemIndex> = { vendor: {}, collection: {}, product: {} };
	/** The indexes' entries by shop id and by item variant; entries are added and moved through them. */
	readonly lookups: Record<Kind, IndexLookup> = {
		vendor: new IndexLookup({}),
		collection: new IndexLookup({}),
		product: new IndexLookup({})
	};
	readonly refusals = new Refusals();
	/**
	 * Whether Webflow may hold an item that no index knows: a creation failed without an answer (Webflow may have
	 * made the item all the same), or was refused because its slug is taken. The run's mark then stays, so that
	 * the next run reads the indexes again first.
	 */
	indexesInDoubt = false;
	/** The site's locales, primary first. */
	languages: Language[] = [];

	constructor(
		readonly site: SyncedSite,
		readonly progress: Progress,
		readonly signal?: AbortSignal
	) {}

	/** Throws once the run has been ended from outside: called before anything is sent. */
	goOn(): void {
		if (this.signal?.aborted) throw new SyncEndedError();
	}

	/** Takes the indexes as read at the start of the run. */
	useIndexes(indexes: readonly unknown[]): void {
		KINDS.forEach((kind, i) => {
			this.indexes[kind] = (indexes[i] as ItemIndex | undefined) ?? {};
			this.lookups[kind] = new IndexLookup(this.indexes[kind]);
		});
	}

	/**
	 * Counts a refusal; a token that Webflow refuses, or one without a scope that every write needs, ends the run at
	 * once: every other write would be refused the same way.
	 */
	refuse(answer: unknown, key: string): void {
		console.error('Webflow refused the write of', key, answer);
		if (isTokenRefusal(answer)) throw new TokenRefusedError(answer);
		this.refusals.add(answer);
		if (codeOf(answer) === 'missing_scopes') throw this.refusals.error(this.counters)!;
	}
}
