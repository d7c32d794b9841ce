// The creation of a record's item in a locale. On a site with several locales a record is created once, in the
// primary locale, as one item with a variant per locale, published with the other items of its kind; each other
// locale then writes its variant of that item live.
import { shopifyIdOf, type ItemIndexEntry, type Language, type ProductLinks } from '$lib/webflow/item-index';
import { isTokenRefusal } from '$lib/webflow/refused-token';
import { isGone, isNeverPublished, isSlugTaken, itemIdOf, publicationErrorsOf, publishedIdsOf } from './answers';
import { entryDateText } from './entry-date';
import { UNSENT } from './index-memory';
import type { ItemRecord, Kind, RunState } from './run-state';

/** The most items Webflow publishes in one request. */
const PUBLISHED_PER_REQUEST = 100;

export class ItemWriter {
	/** The slugs of the vendors of the primary locale. */
	primaryVendors = new Set<string>();
	/** Items made in several locales whose primary variant is still to be published, with the date it will hold. */
	unpublished: { kind: Kind; entry: ItemIndexEntry; date: string | undefined }[] = [];

	constructor(private readonly run: RunState) {}

	/**
	 * Publishes the items of the kind made in several locales, in every locale they were made in, 100 a request:
	 * each counts as written, and its entry takes its date, once Webflow names it as published. One that Webflow
	 * does not name is refused, and stays unsent, so the next run writes it live.
	 */
	async publishCreated(kind: Kind, collectionId: string, language: Language): Promise<void> {
		const waiting = this.unpublished.filter((item) => item.kind === kind);
		this.unpublished = this.unpublished.filter((item) => item.kind !== kind);
		const cmsLocaleIds = this.run.languages.map((locale) => locale.id);
		for (let start = 0; start < waiting.length; start += PUBLISHED_PER_REQUEST) {
			const batch = waiting.slice(start, start + PUBLISHED_PER_REQUEST);
			const items = batch.map(({ entry }) => ({ id: entry.id, cmsLocaleIds }));
			this.run.goOn();
			const answer = await this.run.site.publishItems(collectionId, items);
			const published = publishedIdsOf(answer);
			if (!published) {
				this.run.refuse(answer, `${language.tag}/${kind}`);
				continue;
			}
			const reason = publicationErrorsOf(answer);
			for (const { entry, date } of batch) {
				if (published.has(entry.id)) {
					entry.lastUpdated = date;
					this.run.counters[kind]++;
				} else {
					const message = `Item ${entry.id} was not published${reason ? `: ${reason}` : ''}`;
					this.run.refuse({ message }, `${language.tag}/${kind}`);
				}
			}
		}
	}

	/**
	 * Writes the record into the locale's variant of an item, live. A variant that was never published (its
	 * publication failed, or it was made staged in that locale) is published first, as Webflow takes no live write
	 * of it before; the answer is that of the last request.
	 */
	async writeLive(collectionId: string, itemId: string, record: object, language: Language): Promise<unknown> {
		const { run } = this;
		run.goOn();
		const answer = await run.site.updateItem(collectionId, itemId, 'active', record, language.id);
		if (!isNeverPublished(answer)) return answer;
		run.goOn();
		const publication = await run.site.publishItems(collectionId, [{ id: itemId, cmsLocaleIds: [language.id] }]);
		// A refused token is what the caller must meet, not the conflict that came before it.
		if (isTokenRefusal(publication)) return publication;
		if (!publishedIdsOf(publication)?.has(itemId)) return answer;
		run.goOn();
		return run.site.updateItem(collectionId, itemId, 'active', record, language.id);
	}

	/** Counts a refused creation; one refused for a taken slug means that an index lacks the item that holds it. */
	refuseCreation(answer: unknown, key: string): void {
		if (isSlugTaken(answer)) this.run.indexesInDoubt = true;
		this.run.refuse(answer, key);
	}

	/** The item of the record in the primary locale, whose variant in another locale this record is. */
	primaryItemOf(kind: Kind, record: ItemRecord, tag: string): string | undefined {
		const primary = this.run.languages[0]!.tag;
		const lookup = this.run.lookups[kind];
		const key = kind === 'vendor' ? `${primary}/${record.slug}` : lookup.keyByShopId(primary, record['shopify-id']);
		const id = key === undefined ? undefined : this.run.indexes[kind][key]?.id;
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
		date = entryDateText(),
		links?: ProductLinks
	): Promise<void> {
		const { run } = this;
		const localized = run.languages.length > 1;
		const primary = language.id === run.languages[0]!.id;
		const shopId = record['shopify-id'];
		const entry: ItemIndexEntry = { id: '', lastUpdated: UNSENT };
		if (typeof shopId === 'string' && shopId !== '') entry.shopify_id = shopifyIdOf(shopId);
		if (links !== undefined) entry.links = links;

		const variantOf = localized && !primary ? this.primaryItemOf(kind, record, language.tag) : undefined;
		if (variantOf !== undefined) {
			const answer = await this.writeLive(collectionId, variantOf, record, language);
			if (itemIdOf(answer) !== undefined) {
				run.lookups[kind].set(key, { ...entry, id: variantOf, lastUpdated: date });
				run.counters[kind]++;
				return;
			}
			// An item made before this locale was added to the site has no variant in it.
			if (!isGone(answer)) return this.refuseCreation(answer, key);
		} else if (localized && !primary && (kind !== 'vendor' || this.primaryVendors.has(record.slug))) {
			// Its primary item is still to be made (its creation was refused): the variant is written after it.
			return;
		}

		let answer: unknown;
		run.goOn();
		try {
			answer =
				localized && primary
					? await run.site.createLocalizedItem(
							collectionId,
							record,
							run.languages.map((l) => l.id)
						)
					: await run.site.createItem(collectionId, record, language.id);
		} catch (error) {
			run.indexesInDoubt = true;
			throw error;
		}
		const id = itemIdOf(answer);
		if (id === undefined) return this.refuseCreation(answer, key);
		entry.id = id;
		run.lookups[kind].set(key, entry);
		if (localized && primary) {
			// Made staged: its entry stays unsent until it is published.
			this.unpublished.push({ kind, entry, date });
			return;
		}
		entry.lastUpdated = date;
		run.counters[kind]++;
	}
}
