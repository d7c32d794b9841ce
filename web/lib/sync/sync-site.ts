// One sync of a site: in every locale, create the vendors, collections and products that have no Webflow item
// yet, and update the collections and products that changed in the shop since the date kept for their item. What
// exists in Webflow is remembered in three item indexes in the site file; the stored flag `forceImportNext` says
// when they must first be read again from Webflow.
//
// An entry's date is the shop's modification time of the record last sent to its item, so a shop change made while
// a run is under way, or after the shop's lists were read, is still later than it. A rebuild keeps the dates of
// the items it knew (see index-memory.ts). On a site with several locales a record is created once, in the primary
// locale, as one item with a variant per locale, published in every locale, and each other locale then writes its
// variant of that item live. A vendor, which has no shop date, is written again while its entry is unsent.
//
// A run counts only the writes Webflow accepted. A write that Webflow refuses is left out of the indexes (a refused
// creation gets no entry, a refused update is dated as unsent), so the next run sends it again; the run goes on
// with the other records and then ends as a failure that names the refusals. A token that Webflow refuses (revoked,
// or its app removed), or one that lacks a scope, ends the run at its first refusal. A product written without the
// link to a vendor or collection that is still to be made is dated as unsent, so it is written again once that item
// exists. An update of an item deleted in Webflow makes the item again.
//
// Every run first reads the site's locales from Webflow, as its owner may add, remove or change them while the app
// runs. The site file keeps the locales that the indexes are made for; indexes made for others are read again
// first, so that the run writes the variants that existing items got in an added locale (never published until
// then), asks nothing of a removed one, and files every variant under its locale's tag as it is now. A site file
// without those locales takes the indexes as made for the site's locales now.
//
// A run marks itself as under way in the site file before its first write, and the indexes are written when it
// ends, completed or failed. A mark found at the start of a run means the last one never got to its end (the app
// was killed or quit during it), or a creation's answer was lost, or a creation was refused because its slug is
// taken: Webflow may hold items that no index knows, so the indexes are read again from Webflow first, as a forced
// run does. A rebuild dates as unsent an item that Webflow shows not live (never published, or unpublished), so that
// the run writes it again; a live item keeps its date whatever its staged copy holds (an editor's draft, or changes
// queued for the site's next publication), as its live copy holds what was last sent, and when its staged copy holds
// such changes, the slug it was known by too.
//
// A run can be ended from outside (signing out ends every run): it sends nothing more, the write under way included
// in its indexes, and ends as a failed run that keeps its mark, so the next run reads the indexes again first.
import type { CollectionSettings } from '$lib/store/collection-settings';
import type { ItemIndex, Language } from '$lib/webflow/item-index';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import { dropSiteToken } from '$lib/webflow/tokens';
import type { SyncCounters } from './counters';
import { keepKnownDates } from './index-memory';
import { ItemWriter } from './item-writer';
import { LocaleSync, type CatalogueReader } from './locale-sync';
import { progressText, type Progress } from './progress';
import { failureReason } from './refusals';
import { KINDS, RunState, type SyncedSite } from './run-state';
import { afterEarlierRuns } from './site-runs';

export type { CatalogueReader } from './locale-sync';
export { SyncEndedError, type SyncedSite } from './run-state';

const indexKey = (kind: string) => `webflow/${kind}`;
const FORCE_IMPORT_NEXT = 'forceImportNext';
const SETTINGS = 'collection_settings';
/** Set (to the start time) while a run is under way; a run that never ended leaves it behind. */
export const RUN_MARK = 'syncUnfinishedSince';
/** The site's locales (primary first) that the stored indexes are made for. */
const INDEXED_LOCALES = 'webflow/locales';

/** Whether the stored locales are those of `now`: the same ids and tags in the same order (the primary first). */
function sameLocales(stored: unknown, now: readonly Language[]): boolean {
	if (!Array.isArray(stored) || stored.length !== now.length) return false;
	return stored.every((locale: Partial<Language> | null, i) => locale?.id === now[i]!.id && locale?.tag === now[i]!.tag);
}

class SiteRun extends RunState {
	/** Whether the indexes were loaded, so that what the run holds of them may be written back. */
	indexesLoaded = false;

	constructor(
		site: SyncedSite,
		private readonly storefront: CatalogueReader,
		progress: Progress,
		signal?: AbortSignal
	) {
		super(site, progress, signal);
	}

	get store() {
		return this.site.fileKVStore;
	}

	async run(force: boolean): Promise<SyncCounters> {
		this.goOn();
		const [flag, settings, mark, indexedLocales, ...stored] = (await this.store.getMany([
			FORCE_IMPORT_NEXT,
			SETTINGS,
			RUN_MARK,
			INDEXED_LOCALES,
			...KINDS.map(indexKey)
		])) as [
			boolean | null | undefined,
			CollectionSettings | undefined,
			unknown,
			unknown,
			...(ItemIndex | undefined)[]
		];
		const storedFlag = (flag ?? true) === true;
		if (!settings) throw new Error(`Site ${this.site.siteId} has no collection settings`);
		const unfinished = mark !== undefined && mark !== null;
		if (unfinished) console.warn(`The last sync of site ${this.site.siteId} did not end: its indexes are read again`);
		// A run whose mark cannot be saved writes nothing.
		else await this.saving(() => this.save({ [RUN_MARK]: new Date().toISOString() }));

		try {
			// The locales as Webflow has them now: the indexes are read again when they were made for others.
			this.languages = await this.site.getLanguages();
			const relocalized = indexedLocales != null && !sameLocales(indexedLocales, this.languages);
			if (relocalized) console.warn(`The locales of site ${this.site.siteId} changed: its indexes are read again`);
			const rebuilt = storedFlag || force || unfinished || relocalized;
			const before = Object.fromEntries(KINDS.map((kind, i) => [indexKey(kind), stored[i] ?? {}]));
			if (rebuilt) await this.rebuildIndexes(settings, before);
			this.progress(progressText.loadingShop);
			this.useIndexes(rebuilt ? await this.store.getMany(KINDS.map(indexKey)) : stored);
			this.indexesLoaded = true;
			const locales = new LocaleSync(this, new ItemWriter(this), this.storefront, settings, storedFlag);
			for (const language of this.languages) await locales.syncLocale(language);
		} catch (error) {
			await this.endFailed(unfinished);
			this.progress(progressText.failed(failureReason(error)));
			throw error;
		}

		// Refused writes are dated so that the next run sends them again: it need not read Webflow anew for them,
		// unless a creation was refused for a slug that an item no index knows holds.
		const refused = this.refusals.error(this.counters);
		// Indexes that cannot be saved leave the mark in the file: the next run reads them again from Webflow.
		await this.saving(() =>
			this.save({
				...this.indexChanges(),
				[FORCE_IMPORT_NEXT]: false,
				...(this.indexesInDoubt ? {} : { [RUN_MARK]: undefined })
			})
		);
		if (refused) {
			this.progress(progressText.failed(refused.message));
			throw refused;
		}
		this.progress(progressText.synced);
		return this.counters;
	}

	/** Writes the changes to the site file; fails, saying so, when the file cannot be written (a full disk). */
	async save(changes: Record<string, unknown>): Promise<void> {
		try {
			await this.store.update(changes, true);
		} catch (error) {
			throw new Error(`The site file could not be saved: ${failureReason(error)}`);
		}
	}

	/** Runs a save outside the run's own failure handling: a failure is reported as the run's end. */
	async saving(save: () => Promise<void>): Promise<void> {
		try {
			await save();
		} catch (error) {
			this.progress(progressText.failed(failureReason(error)));
			throw error;
		}
	}

	/** The indexes as the run holds them, with the locales they are made for. */
	indexChanges(): Record<string, unknown> {
		return {
			...Object.fromEntries(KINDS.map((kind) => [indexKey(kind), this.indexes[kind]])),
			[INDEXED_LOCALES]: this.languages
		};
	}

	/**
	 * Keeps what a failed run created and updated, so the next run neither creates those items again nor sends the
	 * same updates; the stored flag is left as it was. The run's mark stays when Webflow may hold an item that no
	 * index knows (see indexesInDoubt), or when the indexes were never loaded and the mark was there
	 * before this run.
	 */
	async endFailed(unfinishedBefore: boolean): Promise<void> {
		const keepMark = this.indexesInDoubt || this.signal?.aborted === true;
		try {
			if (this.indexesLoaded) {
				await this.save({
					...this.indexChanges(),
					...(keepMark ? {} : { [RUN_MARK]: undefined })
				});
			} else if (!unfinishedBefore && !keepMark) {
				await this.save({ [RUN_MARK]: undefined });
			}
		} catch (error) {
			console.error('The item indexes of the failed run could not be saved', error);
		}
	}

	/**
	 * Reads every index again from Webflow, one after the other in the order of the settings' keys, keeping the
	 * dates of the items that the indexes `before` knew. An index is replaced only once it has been read whole, so
	 * a failed rebuild leaves it as it was.
	 */
	async rebuildIndexes(settings: CollectionSettings, before: Record<string, ItemIndex>): Promise<void> {
		console.log('forced import');
		for (const [key, entry] of Object.entries(settings)) {
			this.goOn();
			this.progress(progressText.fetchingItems(key));
			const index = await this.site.getAllCollectionItems(entry.id);
			await this.save({ [indexKey(key)]: keepKnownDates(index, before[indexKey(key)] ?? {}) });
		}
	}
}

/**
 * Syncs a site and resolves with the writes Webflow accepted, once every index and the flag are saved. `force` makes
 * the run read the indexes again from Webflow first, as a set stored flag does, without counting unchanged items as
 * changed. The first failure ends the run and rejects with that failure; refused writes end it, after the others
 * were sent, with a RefusedWritesError; a token Webflow refused ends it at once, with a TokenRefusedError, and leaves
 * the token cache. A run of a site starts only once the site's earlier runs have ended. Once
 * `signal` aborts, the run sends nothing more and rejects with a SyncEndedError.
 */
export function syncSite(
	wfSite: SyncedSite,
	storefront: CatalogueReader,
	progress: Progress,
	force = false,
	signal?: AbortSignal
): Promise<SyncCounters> {
	return afterEarlierRuns(wfSite.siteId, async () => {
		try {
			return await new SiteRun(wfSite, storefront, progress, signal).run(force);
		} catch (error) {
			// No request with a token Webflow refused can succeed: it leaves the cache, so that the site's next client
			// takes the token the dashboard gives the site once it is authorized again.
			if (error instanceof TokenRefusedError) {
				await dropSiteToken(wfSite.siteId, wfSite.token).catch((dropError: unknown) =>
					console.error('The refused token could not be dropped from the cache', dropError)
				);
			}
			throw error;
		}
	});
}
