// One sync of a site: in every locale, create the vendors, collections and products that have no Webflow item
// yet, and update the collections and products that changed in the shop since the date kept for their item. What
// exists in Webflow is remembered in three item indexes in the site file; the stored flag `forceImportNext` says
// when they must first be read again from Webflow.
//
// A run counts only the writes Webflow accepted. A write that Webflow refuses is left out of the indexes (a refused
// creation gets no entry, a refused update keeps its entry's date), so the next run sends it again; the run goes on
// with the other records and then ends as a failure that names the refusals, leaving the stored flag as it was.
//
// A run marks itself as under way in the site file before its first write, and the indexes are written when it
// ends, completed or failed. A mark found at the start of a run means the last one never got to its end (the app
// was killed or quit during it), or a creation's answer was lost: Webflow may hold items that no index knows, so
// the indexes are read again from Webflow first, as a forced run does.
//
// A run can be ended from outside (signing out ends every run): it sends nothing more, the write under way included
// in its indexes, and ends as a failed run that keeps its mark, so the next run reads the indexes again first.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { CollectionSettings } from '$lib/store/collection-settings';
import type { ItemIndex, ItemIndexEntry, Language } from '$lib/webflow/item-index';
import type { WebflowSite } from '$lib/webflow/site';
import { noCounts, type SyncCounters } from './counters';
import { entryDateText, isLater } from './entry-date';
import { progressText, type Progress } from './progress';
import { failureReason, Refusals } from './refusals';
import { afterEarlierRuns } from './site-runs';

/** What a run needs of the shop's client. */
export interface CatalogueReader {
	getSiteProductsData(settings: CollectionSettings, localeTag: string): Promise<SiteProductsData>;
}

/** What a run needs of the site's Webflow client. */
export type SyncedSite = Pick<
	WebflowSite,
	'siteId' | 'fileKVStore' | 'getLanguages' | 'loadCollectionItems' | 'createItem' | 'updateItem'
>;

type Kind = 'vendor' | 'collection' | 'product';

const indexKey = (kind: string) => `webflow/${kind}`;
const FORCE_IMPORT_NEXT = 'forceImportNext';
const SETTINGS = 'collection_settings';
/** Set (to the start time) while a run is under way; a run that never ended leaves it behind. */
export const RUN_MARK = 'syncUnfinishedSince';
const KINDS = ['vendor', 'collection', 'product'] as const;

/** A run ended from outside before its end: nothing more was sent. */
export class SyncEndedError extends Error {
	constructor() {
		super('the sync was ended before it was done');
		this.name = 'SyncEndedError';
	}
}

/** A record as sent: `slug` and `name` are read, `updatedAt` is taken out before sending. */
type SentRecord = { slug: string; name: string; updatedAt?: string } & Record<string, unknown>;

/**
 * The id of the item that an answer of Webflow describes; undefined for an error answer (one with a `code`, or
 * without an `id`).
 */
function itemIdOf(answer: unknown): string | undefined {
	if (typeof answer !== 'object' || answer === null || 'code' in answer) return undefined;
	const { id } = answer as { id?: unknown };
	return typeof id === 'string' && id !== '' ? id : undefined;
}

class SiteRun {
	readonly counters = noCounts();
	readonly indexes: Record<Kind, ItemIndex> = { vendor: {}, collection: {}, product: {} };
	readonly refusals = new Refusals();
	/** Whether the indexes were loaded, so that what the run holds of them may be written back. */
	indexesLoaded = false;
	/** Whether a creation failed without an answer: Webflow may have made the item all the same. */
	creationInDoubt = false;

	constructor(
		private readonly site: SyncedSite,
		private readonly storefront: CatalogueReader,
		private readonly progress: Progress,
		private readonly signal?: AbortSignal
	) {}

	/** Throws once the run has been ended from outside: called before anything is sent. */
	goOn(): void {
		if (this.signal?.aborted) throw new SyncEndedError();
	}

	get store() {
		return this.site.fileKVStore;
	}

	async run(force: boolean): Promise<SyncCounters> {
		this.goOn();
		const [flag, settings, mark, ...stored] = (await this.store.getMany([
			FORCE_IMPORT_NEXT,
			SETTINGS,
			RUN_MARK,
			...KINDS.map(indexKey)
		])) as [boolean | null | undefined, CollectionSettings | undefined, unknown, ...(ItemIndex | undefined)[]];
		const storedFlag = (flag ?? true) === true;
		if (!settings) throw new Error(`Site ${this.site.siteId} has no collection settings`);
		const unfinished = mark !== undefined && mark !== null;
		if (unfinished) console.warn(`The last sync of site ${this.site.siteId} did not end: its indexes are read again`);
		else await this.store.update({ [RUN_MARK]: new Date().toISOString() });

		try {
			const rebuilt = storedFlag || force || unfinished;
			if (rebuilt) await this.rebuildIndexes(settings);
			this.progress(progressText.loadingShop);
			const languages = await this.site.getLanguages();
			const indexes = rebuilt ? await this.store.getMany(KINDS.map(indexKey)) : stored;
			KINDS.forEach((kind, i) => (this.indexes[kind] = (indexes[i] as ItemIndex | undefined) ?? {}));
			this.indexesLoaded = true;
			for (const language of languages) await this.syncLocale(language, settings, storedFlag);
		} catch (error) {
			await this.endFailed(unfinished);
			this.progress(progressText.failed(failureReason(error)));
			throw error;
		}

		const refused = this.refusals.error(this.counters);
		// The stored flag stays set after refusals, so a re-import sends its refused updates again.
		await this.store.update({
			...this.indexChanges(),
			...(refused ? {} : { [FORCE_IMPORT_NEXT]: false }),
			[RUN_MARK]: undefined
		});
		if (refused) {
			this.progress(progressText.failed(refused.message));
			throw refused;
		}
		this.progress(progressText.synced);
		return this.counters;
	}

	indexChanges(): Record<string, ItemIndex> {
		return Object.fromEntries(KINDS.map((kind) => [indexKey(kind), this.indexes[kind]]));
	}

	/**
	 * Keeps what a failed run created and updated, so the next run neither creates those items again nor sends the
	 * same updates; the stored flag is left as it was. The run's mark stays when Webflow may hold an item that no
	 * index knows (a creation without an answer), or when the indexes were never loaded and the mark was there
	 * before this run.
	 */
	async endFailed(unfinishedBefore: boolean): Promise<void> {
		const keepMark = this.creationInDoubt || this.signal?.aborted === true;
		try {
			if (this.indexesLoaded) {
				await this.store.update({
					...this.indexChanges(),
					...(keepMark ? {} : { [RUN_MARK]: undefined })
				});
			} else if (!unfinishedBefore && !keepMark) {
				await this.store.update({ [RUN_MARK]: undefined });
			}
		} catch (error) {
			console.error('The item indexes of the failed run could not be saved', error);
		}
	}

	/**
	 * Reads every index again from Webflow, one after the other in the order of the settings' keys. An index is
	 * replaced only once it has been read whole, so a failed rebuild leaves it as it was.
	 */
	async rebuildIndexes(settings: CollectionSettings): Promise<void> {
		console.log('forced import');
		for (const [key, entry] of Object.entries(settings)) {
			this.goOn();
			this.progress(progressText.fetchingItems(key));
			await this.site.loadCollectionItems(indexKey(key), entry.id);
		}
	}

	async syncLocale(language: Language, settings: CollectionSettings, storedFlag: boolean): Promise<void> {
		const data = await this.storefront.getSiteProductsData(settings, language.tag);

		// The indexes are written when the run ends, completed or failed; until then the run's mark stands for
		// what they would lose.
		for (const vendor of data.vendors) {
			const key = `${language.tag}/${vendor.slug}`;
			if (Object.hasOwn(this.indexes.vendor, key)) continue;
			this.progress(progressText.creatingVendor(vendor.name));
			await this.create('vendor', settings.vendor.id, key, vendor, language);
		}

		for (const collection of data.collections) {
			if (this.isDue('collection', collection, language.tag, storedFlag))
				await this.send('collection', settings.collection.id, collection, language);
		}

		// Most products of a run are unchanged: they are passed over without a wait.
		for (const product of data.products) {
			if (!this.isDue('product', product, language.tag, storedFlag)) continue;
			this.linkProduct(product, language.tag);
			await this.send('product', settings.product.id, product, language);
		}
	}

	/** Whether the record is to be sent: it has no index entry, or the stored flag is set, or it changed since. */
	isDue(kind: 'collection' | 'product', record: SentRecord, tag: string, storedFlag: boolean): boolean {
		const key = `${tag}/${record.slug}`;
		if (!Object.hasOwn(this.indexes[kind], key)) return true;
		return storedFlag || isLater(record.updatedAt, this.indexes[kind][key]!.lastUpdated);
	}

	/** Puts the item ids of the product's vendor and collections in place of their slugs, leaving out unknown ones. */
	linkProduct(product: SiteProductsData['products'][number], tag: string): void {
		if (product.vendor !== undefined) {
			const id = this.indexes.vendor[`${tag}/${product.vendor}`]?.id;
			if (id) product.vendor = id;
			else delete product.vendor;
		}
		if (product.collections !== undefined) {
			const ids = product.collections
				.map((handle) => this.indexes.collection[`${tag}/${handle}`]?.id)
				.filter((id): id is string => typeof id === 'string' && id !== '');
			if (ids.length > 0) product.collections = ids;
			else delete product.collections;
		}
	}

	/** Creates the record's item, or updates it when the index has its entry; a record that `isDue`. */
	async send(
		kind: 'collection' | 'product',
		collectionId: string,
		record: SentRecord,
		language: Language
	): Promise<void> {
		const shopTime = record.updatedAt;
		const key = `${language.tag}/${record.slug}`;
		const entry = Object.hasOwn(this.indexes[kind], key) ? this.indexes[kind][key] : undefined;
		delete record.updatedAt; // not a field of the item
		if (!entry) {
			this.progress(
				kind === 'product' ? progressText.creatingProduct(record.name) : progressText.creatingCollection(record.name)
			);
			await this.create(kind, collectionId, key, record, language);
			return;
		}
		this.progress(
			kind === 'product' ? progressText.updatingProduct(record.name) : progressText.updatingCollection(record.name)
		);
		this.goOn();
		const answer = await this.site.updateItem(collectionId, entry.id, 'active', record, language.id);
		// An update that Webflow refused keeps the entry's date, so the change is sent again next time.
		if (itemIdOf(answer) === undefined) {
			console.error('Webflow refused the update of', key, answer);
			this.refusals.add(answer);
			return;
		}
		entry.lastUpdated = shopTime;
		this.counters[kind]++;
	}

	async create(kind: Kind, collectionId: string, key: string, record: object, language: Language): Promise<void> {
		let answer: unknown;
		this.goOn();
		try {
			answer = await this.site.createItem(collectionId, record, language.id);
		} catch (error) {
			this.creationInDoubt = true;
			throw error;
		}
		const id = itemIdOf(answer);
		if (id === undefined) {
			console.error(answer);
			this.refusals.add(answer);
			return;
		}
		const entry: ItemIndexEntry = { id, lastUpdated: entryDateText() };
		this.indexes[kind][key] = entry;
		this.counters[kind]++;
	}
}

/**
 * Syncs a site and resolves with the writes Webflow accepted, once every index and the flag are saved. `force` makes
 * the run read the indexes again from Webflow first, as a set stored flag does, without counting unchanged items as
 * changed. The first failure ends the run and rejects with that failure; refused writes end it, after the others
 * were sent, with a RefusedWritesError. A run of a site starts only once the site's earlier runs have ended. Once
 * `signal` aborts, the run sends nothing more and rejects with a SyncEndedError.
 */
export function syncSite(
	wfSite: SyncedSite,
	storefront: CatalogueReader,
	progress: Progress,
	force = false,
	signal?: AbortSignal
): Promise<SyncCounters> {
	return afterEarlierRuns(wfSite.siteId, () => new SiteRun(wfSite, storefront, progress, signal).run(force));
}
