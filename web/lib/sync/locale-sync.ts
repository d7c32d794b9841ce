// The sync of one locale: the shop's records read in the locale's language, then the vendors, collections and
// products that have no item in the locale created, and the collections and products that changed since the date
// kept for their item updated, each kind's new items published before the next kind links them.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { CollectionSettings } from '$lib/store/collection-settings';
import type { Language } from '$lib/webflow/item-index';
import { isGone, itemIdOf } from './answers';
import { isLater } from './entry-date';
import { UNSENT } from './index-memory';
import type { ItemWriter } from './item-writer';
import { linkProduct } from './links';
import { progressText } from './progress';
import type { RunState, SentRecord } from './run-state';

/** What a run needs of the shop's client. */
export interface CatalogueReader {
	getSiteProductsData(settings: CollectionSettings, localeTag: string): Promise<SiteProductsData>;
}

export class LocaleSync {
	constructor(
		private readonly run: RunState,
		private readonly writer: ItemWriter,
		private readonly storefront: CatalogueReader,
		private readonly settings: CollectionSettings,
		/** The stored flag `forceImportNext`: every record is due. */
		private readonly storedFlag: boolean
	) {}

	async syncLocale(language: Language): Promise<void> {
		const { run, writer, settings } = this;
		const data = await this.storefront.getSiteProductsData(settings, language.tag);
		if (language === run.languages[0]) writer.primaryVendors = new Set(data.vendors.map((vendor) => vendor.slug));

		// The indexes are written when the run ends, completed or failed; until then the run's mark stands for
		// what they would lose.
		for (const vendor of data.vendors) {
			const key = `${language.tag}/${vendor.slug}`;
			if (Object.hasOwn(run.indexes.vendor, key)) continue;
			run.progress(progressText.creatingVendor(vendor.name));
			await writer.create('vendor', settings.vendor.id, key, vendor, language);
		}
		await writer.publishCreated('vendor', settings.vendor.id, language);

		for (const collection of data.collections) {
			if (this.isDue('collection', collection, language.tag))
				await this.send('collection', settings.collection.id, collection, language, true);
		}
		await writer.publishCreated('collection', settings.collection.id, language);

		// Most products of a run are unchanged: they are passed over without a wait.
		for (const product of data.products) {
			if (!this.isDue('product', product, language.tag)) continue;
			const linked = linkProduct(product, language.tag, run.indexes, data);
			await this.send('product', settings.product.id, product, language, linked);
		}
		await writer.publishCreated('product', settings.product.id, language);
	}

	/**
	 * Whether the record is to be sent: it has no index entry, or the stored flag is set, or it changed since. An
	 * item found by the shop's id under another slug (edited in Webflow) takes the record's key and is sent.
	 */
	isDue(kind: 'collection' | 'product', record: SentRecord, tag: string): boolean {
		const index = this.run.indexes[kind];
		const key = `${tag}/${record.slug}`;
		if (!Object.hasOwn(index, key)) {
			const found = this.run.lookups[kind].keyByShopId(tag, record['shopify-id']);
			if (found !== undefined) this.run.lookups[kind].move(found, key);
			return true;
		}
		return this.storedFlag || isLater(record.updatedAt, index[key]!.lastUpdated);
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
		const { run } = this;
		const date = complete ? record.updatedAt : UNSENT;
		const key = `${language.tag}/${record.slug}`;
		const entry = Object.hasOwn(run.indexes[kind], key) ? run.indexes[kind][key] : undefined;
		delete record.updatedAt; // not a field of the item
		if (!entry) {
			run.progress(
				kind === 'product' ? progressText.creatingProduct(record.name) : progressText.creatingCollection(record.name)
			);
			await this.writer.create(kind, collectionId, key, record, language, date);
			return;
		}
		run.progress(
			kind === 'product' ? progressText.updatingProduct(record.name) : progressText.updatingCollection(record.name)
		);
		run.goOn();
		const answer = await run.site.updateItem(collectionId, entry.id, 'active', record, language.id);
		if (itemIdOf(answer) !== undefined) {
			entry.lastUpdated = date;
			run.counters[kind]++;
		} else if (isGone(answer)) {
			console.warn(`The item of ${key} is no longer in Webflow: it is made again`);
			run.lookups[kind].forget(entry.id);
			await this.writer.create(kind, collectionId, key, record, language, date);
		} else {
			run.refuse(answer, key);
			entry.lastUpdated = UNSENT;
		}
	}
}
