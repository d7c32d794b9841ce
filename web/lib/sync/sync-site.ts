// One sync of a site: in every locale, create the vendors, collections and products that have no Webflow item
// yet, and update the collections and products that changed in the shop since the date kept for their item. What
// exists in Webflow is remembered in three item indexes in the site file; the stored flag `forceImportNext` says
// when they must first be read again from Webflow.
//
// An entry's date is the shop's modification time of the record last sent to its item, so a shop change made while
// a run is under way, or after the shop's lists were read, is still later than it. A rebuild keeps the dates of
// the items it knew (see index-memory.ts). On a site with several locales a record is created once, in the primary
// locale, as one item with a variant per locale, and each other locale writes its variant of that item.
//
// A run counts only the writes Webflow accepted. A write that Webflow refuses is left out of the indexes (a refused
// creation gets no entry, a refused update is dated as unsent), so the next run sends it again; the run goes on
// with the other records and then ends as a failure that names the refusals. A token that lacks a scope ends the run
// at its first refusal. A product written without the link to a vendor or collection that is still to be made is
// dated as unsent, so it is written again once that item exists. An update of an item deleted in Webflow makes the
// item again.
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
import { shopifyIdOf, type ItemIndex, type ItemIndexEntry, type Language } from '$lib/webflow/item-index';
import type { WebflowSite } from '$lib/webflow/site';
import { noCounts, type SyncCounters } from './counters';
import { entryDateText, isLater } from './entry-date';
import { progressText, type Progress } from './progress';
import { codeOf, isGone, itemIdOf, publishedIdsOf } from './answers';
import { IndexLookup, keepKnownDates, UNSENT } from './index-memory';
import { linkProduct } from './links';
import { failureReason, Refusals } from './refusals';
import { afterEarlierRuns } from './site-runs';

/** What a run needs of the shop's client. */
export interface CatalogueReader {
	getSiteProductsData(settings: CollectionSettings, localeTag: string): Promise<SiteProductsData>;
}

/** What a run needs of the site's Webflow client. */
export type SyncedSite = Pick<
	WebflowSite,
	| 'siteId'
	| 'fileKVStore'
	| 'getLanguages'
	| 'getAllCollectionItems'
	| 'createItem'
	| 'createLocalizedItem'
	| 'publishItems'
	| 'updateItem'
>;

type Kind = 'vendor' | 'collection' | 'product';

const indexKey = (kind: string) => `webflow/${kind}`;
const FORCE_IMPORT_NEXT = 'forceImportNext';
const SETTINGS = 'collection_settings';
/** Set (to the start time) while a run is under way; a run that never ended leaves it behind. */
export const RUN_MARK = 'syncUnfinishedSince';
const KINDS = ['vendor', 'collection', 'product'] as const;
/** The most items Webflow publishes in one request. */
const PUBLISHED_PER_REQUEST = 100;

/** A run ended from outside before its end: nothing more was sent. */
export class SyncEndedError extends Error {
	constructor() {
		super('the sync was ended before it was done');
		this.name = 'SyncEndedError';
	}
}

/** A record as sent: `slug` and `name` are read, `updatedAt` is taken out before sending. */
type SentRecord = { slug: string; name: string; updatedAt?: string } & Record<string, unknown>;
/** A record that may be created: a vendor, or a sent record. */
type ItemRecord = { slug: string; name: string; 'shopify-id'?: unknown };

class SiteRun {
	readonly counters = noCounts();
	readonly indexes: Record<Kind, ItemIndex> = { vendor: {}, collection: {}, product: {} };
	/** The indexes' entries by shop id and by item variant; entries are added and moved through them. */
	readonly lookups: Record<Kind, IndexLookup> = {
		vendor: new IndexLookup({}),
		collection: new IndexLookup({}),
		product: new IndexLookup({})
	};
	readonly refusals = new Refusals();
	/** Whether the indexes were loaded, so that what the run holds of them may be written back. */
	indexesLoaded = false;
	/** Whether a creation failed without an answer: Webflow may have made the item all the same. */
	creationInDoubt = false;
	/** The site's locales, primary first. */
	languages: Language[] = [];
	/** The slugs of the vendors of the primary locale. */
	primaryVendors = new Set<string>();
	/** Items made in several locales whose primary variant is still to be published, with the date it will hold. */
	unpublished: { kind: Kind; entry: ItemIndexEntry; date: string | undefined }[] = [];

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
			const before = Object.fromEntries(KINDS.map((kind, i) => [indexKey(kind), stored[i] ?? {}]));
			if (rebuilt) await this.rebuildIndexes(settings, before);
			this.progress(progressText.loadingShop);
			this.languages = await this.site.getLanguages();
			const indexes = rebuilt ? await this.store.getMany(KINDS.map(indexKey)) : stored;
			KINDS.forEach((kind, i) => {
				this.indexes[kind] = (indexes[i] as ItemIndex | undefined) ?? {};
				this.lookups[kind] = new IndexLookup(this.indexes[kind]);
			});
			this.indexesLoaded = true;
			for (const language of this.languages) await this.syncLocale(language, settings, storedFlag);
		} catch (error) {
			await this.endFailed(unfinished);
			this.progress(progressText.failed(failureReason(error)));
			throw error;
		}

		// Refused writes are dated so that the next run sends them again: it need not read Webflow anew for them.
		const refused = this.refusals.error(this.counters);
		await this.store.update({ ...this.indexChanges(), [FORCE_IMPORT_NEXT]: false, [RUN_MARK]: undefined });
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
			await this.store.set(indexKey(key), keepKnownDates(index, before[indexKey(key)] ?? {}));
		}
	}

	async syncLocale(language: Language, settings: CollectionSettings, storedFlag: boolean): Promise<void> {
		const data = await this.storefront.getSiteProductsData(settings, language.tag);
		if (language === this.languages[0]) this.primaryVendors = new Set(data.vendors.map((vendor) => vendor.slug));

		// The indexes are written when the run ends, completed or failed; until then the run's mark stands for
		// what they would lose.
		for (const vendor of data.vendors) {
			const key = `${language.tag}/${vendor.slug}`;
			if (Object.hasOwn(this.indexes.vendor, key)) continue;
			this.progress(progressText.creatingVendor(vendor.name));
			await this.create('vendor', settings.vendor.id, key, vendor, language);
		}
		await this.publishCreated('vendor', settings.vendor.id, language);

		for (const collection of data.collections) {
			if (this.isDue('collection', collection, language.tag, storedFlag))
				await this.send('collection', settings.collection.id, collection, language, true);
		}
		await this.publishCreated('collection', settings.collection.id, language);

		// Most products of a run are unchanged: they are passed over without a wait.
		for (const product of data.products) {
			if (!this.isDue('product', product, language.tag, storedFlag)) continue;
			const linked = linkProduct(product, language.tag, this.indexes, data);
			await this.send('product', settings.product.id, product, language, linked);
		}
		await this.publishCreated('product', settings.product.id, language);
	}

	/**
	 * Publishes in the locale the items of the kind made in several locales, 100 a request: each counts as
	 * written, and its entry takes its date, once Webflow names it as published. One that is not stays unsent,
	 * so the next run writes it live.
	 */
	async publishCreated(kind: Kind, collectionId: string, language: Language): Promise<void> {
		const waiting = this.unpublished.filter((item) => item.kind === kind);
		this.unpublished = this.unpublished.filter((item) => item.kind !== kind);
		for (let start = 0; start < waiting.length; start += PUBLISHED_PER_REQUEST) {
			const batch = waiting.slice(start, start + PUBLISHED_PER_REQUEST);
			const items = batch.map(({ entry }) => ({ id: entry.id, cmsLocaleIds: [language.id] }));
			this.goOn();
			const answer = await this.site.publishItems(collectionId, items);
			const published = publishedIdsOf(answer);
			if (!published) this.refuse(answer, `${language.tag}/${kind}`);
			for (const { entry, date } of batch) {
				if (!published?.has(entry.id)) continue;
				entry.lastUpdated = date;
				this.counters[kind]++;
			}
		}
	}

	/**
	 * Whether the record is to be sent: it has no index entry, or the stored flag is set, or it changed since. An
	 * item found by the shop's id under another slug (edited in Webflow) takes the record's key and is sent.
	 */
	isDue(kind: 'collection' | 'product', record: SentRecord, tag: string, storedFlag: boolean): boolean {
		const index = this.indexes[kind];
		const key = `${tag}/${record.slug}`;
		if (!Object.hasOwn(index, key)) {
			const found = this.lookups[kind].keyByShopId(tag, record['shopify-id']);
			if (found !== undefined) this.lookups[kind].move(found, key);
			return true;
		}
		return storedFlag || isLater(record.updatedAt, index[key]!.lastUpdated);
	}

	/**
	 * Creates the record's item, or updates it when the index has its entry; a record that `isDue`. `complete` is
	 * false when the record lacks a link still to be made: its entry is then dated as unsent.
	 */
	async send(
		kind: 'collection' | 'product',
		collectionId: string,
		record: SentRecord,
		language: Language,
		complete: boolean
	): Promise<void> {
		const date = complete ? record.updatedAt : UNSENT;
		const key = `${language.tag}/${record.slug}`;
		const entry = Object.hasOwn(this.indexes[kind], key) ? this.indexes[kind][key] : undefined;
		delete record.updatedAt; // not a field of the item
		if (!entry) {
			this.progress(
				kind === 'product' ? progressText.creatingProduct(record.name) : progressText.creatingCollection(record.name)
			);
			await this.create(kind, collectionId, key, record, language, date);
			return;
		}
		this.progress(
			kind === 'product' ? progressText.updatingProduct(record.name) : progressText.updatingCollection(record.name)
		);
		this.goOn();
		const answer = await this.site.updateItem(collectionId, entry.id, 'active', record, language.id);
		if (itemIdOf(answer) !== undefined) {
			entry.lastUpdated = date;
			this.counters[kind]++;
		} else if (isGone(answer)) {
			console.warn(`The item of ${key} is no longer in Webflow: it is made again`);
			this.lookups[kind].forget(entry.id);
			await this.create(kind, collectionId, key, record, language, date);
		} else {
			this.refuse(answer, key);
			entry.lastUpdated = UNSENT;
		}
	}

	/** Counts a refusal; a token without a scope that every write needs ends the run at once. */
	refuse(answer: unknown, key: string): void {
		console.error('Webflow refused the write of', key, answer);
		this.refusals.add(answer);
		if (codeOf(answer) === 'missing_scopes') throw this.refusals.error(this.counters)!;
	}

	/** The item of the record in the primary locale, whose variant in another locale this record is. */
	primaryItemOf(kind: Kind, record: ItemRecord, tag: string): string | undefined {
		const primary = this.languages[0]!.tag;
		const lookup = this.lookups[kind];
		const key = kind === 'vendor' ? `${primary}/${record.slug}` : lookup.keyByShopId(primary, record['shopify-id']);
		const id = key === undefined ? undefined : this.indexes[kind][key]?.id;
		// A variant already written for another record of this locale is not taken over.
		return id === undefined || lookup.hasVariantIn(tag, id) ? undefined : id;
	}

	/**
	 * Makes the record's item in the locale. On a site with one locale, or for a record that no primary item
	 * stands for, that is a live item of that locale alone; in the primary locale of a site with several, one item
	 * with a variant per locale, published in the primary locale once the kind's records are all sent; in another
	 * locale, the live write of the primary item's variant.
	 */
	async create(
		kind: Kind,
		collectionId: string,
		key: string,
		record: ItemRecord,
		language: Language,
		date = entryDateText()
	): Promise<void> {
		const localized = this.languages.length > 1;
		const primary = language.id === this.languages[0]!.id;
		const shopId = record['shopify-id'];
		const entry: ItemIndexEntry = { id: '', lastUpdated: UNSENT };
		if (typeof shopId === 'string' && shopId !== '') entry.shopify_id = shopifyIdOf(shopId);

		const variantOf = localized && !primary ? this.primaryItemOf(kind, record, language.tag) : undefined;
		if (variantOf !== undefined) {
			this.goOn();
			const answer = await this.site.updateItem(collectionId, variantOf, 'active', record, language.id);
			if (itemIdOf(answer) !== undefined) {
				this.lookups[kind].set(key, { ...entry, id: variantOf, lastUpdated: date });
				this.counters[kind]++;
				return;
			}
			// An item made before this locale was added to the site has no variant in it.
			if (!isGone(answer)) return this.refuse(answer, key);
		} else if (localized && !primary && (kind !== 'vendor' || this.primaryVendors.has(record.slug))) {
			// Its primary item is still to be made (its creation was refused): the variant is written after it.
			return;
		}

		let answer: unknown;
		this.goOn();
		try {
			answer =
				localized && primary
					? await this.site.createLocalizedItem(
							collectionId,
							record,
							this.languages.map((l) => l.id)
						)
					: await this.site.createItem(collectionId, record, language.id);
		} catch (error) {
			this.creationInDoubt = true;
			throw error;
		}
		const id = itemIdOf(answer);
		if (id === undefined) return this.refuse(answer, key);
		entry.id = id;
		this.lookups[kind].set(key, entry);
		if (localized && primary) {
			// Made staged: its entry stays unsent until its primary variant is published.
			this.unpublished.push({ kind, entry, date });
			return;
		}
		entry.lastUpdated = date;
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
