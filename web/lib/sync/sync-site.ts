// One sync of a site: in every locale, create the vendors, collections and products that have no Webflow item
// yet, and update the collections and products that changed in the shop since the date kept for their item. What
// exists in Webflow is remembered in three item indexes in the site file; the stored flag `forceImportNext` says
// when they must first be read again from Webflow.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { CollectionSettings } from '$lib/store/collection-settings';
import type { ItemIndex, ItemIndexEntry, Language } from '$lib/webflow/item-index';
import type { WebflowSite } from '$lib/webflow/site';
import { noCounts, type SyncCounters } from './counters';
import { entryDateText, isLater } from './entry-date';
import { progressText, type Progress } from './progress';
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

	constructor(
		private readonly site: SyncedSite,
		private readonly storefront: CatalogueReader,
		private readonly progress: Progress
	) {}

	get store() {
		return this.site.fileKVStore;
	}

	async run(force: boolean): Promise<SyncCounters> {
		const storedFlag = ((await this.store.get<boolean | null>(FORCE_IMPORT_NEXT)) ?? true) === true;
		const settings = await this.store.get<CollectionSettings>(SETTINGS);
		if (!settings) throw new Error(`Site ${this.site.siteId} has no collection settings`);

		if (storedFlag || force) await this.rebuildIndexes(settings);
		this.progress(progressText.loadingShop);
		const languages = await this.site.getLanguages();
		for (const kind of ['vendor', 'product', 'collection'] as const) {
			this.indexes[kind] = (await this.store.get<ItemIndex>(indexKey(kind))) ?? {};
		}

		try {
			for (const language of languages) await this.syncLocale(language, settings, storedFlag);
		} catch (error) {
			// Keep what this run created and updated, so the next run neither creates those items again nor
			// sends the same updates; the stored flag is left as it was.
			await this.saveIndexesAfterFailure();
			throw error;
		}

		await this.store.set(indexKey('product'), this.indexes.product);
		await this.store.set(FORCE_IMPORT_NEXT, false);
		this.progress(progressText.synced);
		return this.counters;
	}

	/**
	 * Reads every index again from Webflow, one after the other in the order of the settings' keys. An index is
	 * replaced only once it has been read whole, so a failed rebuild leaves it as it was.
	 */
	async rebuildIndexes(settings: CollectionSettings): Promise<void> {
		console.log('forced import');
		for (const [key, entry] of Object.entries(settings)) {
			this.progress(progressText.fetchingItems(key));
			await this.site.loadCollectionItems(indexKey(key), entry.id);
		}
	}

	async syncLocale(language: Language, settings: CollectionSettings, storedFlag: boolean): Promise<void> {
		const data = await this.storefront.getSiteProductsData(settings, language.tag);

		for (const vendor of data.vendors) {
			const key = `${language.tag}/${vendor.slug}`;
			if (Object.hasOwn(this.indexes.vendor, key)) continue;
			this.counters.vendor++;
			this.progress(progressText.creatingVendor(vendor.name));
			await this.create('vendor', settings.vendor.id, key, vendor, language);
		}
		await this.store.set(indexKey('vendor'), this.indexes.vendor);

		for (const collection of data.collections) {
			await this.send('collection', settings.collection.id, collection, language, storedFlag);
		}
		await this.store.set(indexKey('collection'), this.indexes.collection);

		for (const product of data.products) {
			this.linkProduct(product, language.tag);
			await this.send('product', settings.product.id, product, language, storedFlag);
		}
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

	/** Creates the record's item, or updates it when it changed in the shop since its entry's date. */
	async send(
		kind: 'collection' | 'product',
		collectionId: string,
		record: SentRecord,
		language: Language,
		storedFlag: boolean
	): Promise<void> {
		const shopTime = record.updatedAt;
		delete record.updatedAt;
		const key = `${language.tag}/${record.slug}`;
		const entry = Object.hasOwn(this.indexes[kind], key) ? this.indexes[kind][key] : undefined;
		if (!entry) {
			this.counters[kind]++;
			this.progress(
				kind === 'product' ? progressText.creatingProduct(record.name) : progressText.creatingCollection(record.name)
			);
			await this.create(kind, collectionId, key, record, language);
			return;
		}
		if (!storedFlag && !isLater(shopTime, entry.lastUpdated)) return;
		this.counters[kind]++;
		this.progress(
			kind === 'product' ? progressText.updatingProduct(record.name) : progressText.updatingCollection(record.name)
		);
		const answer = await this.site.updateItem(collectionId, entry.id, 'active', record, language.id);
		// An update that Webflow refused keeps the entry's date, so the change is sent again next time.
		if (itemIdOf(answer) !== undefined) entry.lastUpdated = shopTime;
		else console.error('Webflow refused the update of', key, answer);
	}

	async create(kind: Kind, collectionId: string, key: string, record: object, language: Language): Promise<void> {
		const answer = await this.site.createItem(collectionId, record, language.id);
		const id = itemIdOf(answer);
		if (id === undefined) {
			console.error(answer);
			return;
		}
		const entry: ItemIndexEntry = { id, lastUpdated: entryDateText() };
		this.indexes[kind][key] = entry;
	}

	async saveIndexesAfterFailure(): Promise<void> {
		try {
			for (const kind of ['vendor', 'collection', 'product'] as const) {
				await this.store.set(indexKey(kind), this.indexes[kind]);
			}
		} catch (error) {
			console.error('The item indexes of the failed run could not be saved', error);
		}
	}
}

/**
 * Syncs a site and resolves with what it sent, once every index and the flag are saved. `force` makes the run read
 * the indexes again from Webflow first, as a set stored flag does, without counting unchanged items as changed.
 * The first failure ends the run and rejects with that failure. A run of a site starts only once the site's earlier
 * runs have ended.
 */
export function syncSite(
	wfSite: SyncedSite,
	storefront: CatalogueReader,
	progress: Progress,
	force = false
): Promise<SyncCounters> {
	return afterEarlierRuns(wfSite.siteId, () => new SiteRun(wfSite, storefront, progress).run(force));
}
