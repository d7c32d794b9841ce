// The dates an index keeps across a rebuild, and the lookup of an item by the shop's id.
import { describe, expect, it } from 'vitest';
import { indexEntryOf, type ItemIndex, type WebflowItem } from '$lib/webflow/item-index';
import { IndexLookup, keepKnownDates, UNSENT } from './index-memory';

const SENT = '2024-03-01T10:01:00.000Z';
const WEBFLOW_TIME = '2024-03-02T08:00:00.000Z';

describe('keepKnownDates', () => {
	it.each([
		['an item known by id in the same locale keeps the date of what was sent', { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/a', SENT],
		['an item whose slug changed in Webflow keeps it too', { 'en/old-slug': { id: 'i1', lastUpdated: SENT } }, 'en/a', SENT],
		['an entry of an earlier version, dated in US English, is kept as it is', { 'en/a': { id: 'i1', lastUpdated: '3/1/2024, 10:01:00 AM' } }, 'en/a', '3/1/2024, 10:01:00 AM'],
		['an item the index did not know is unsent', {}, 'en/a', UNSENT],
		['the same id in another locale is not this variant', { 'fr/a-fr': { id: 'i1', lastUpdated: SENT } }, 'en/a', UNSENT],
		['a known item that Webflow shows not live (dated null: never published, or unpublished) is unsent', { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/a', UNSENT, null]
	] as [string, ItemIndex, string, string, (string | null)?][])('%s', (_, before, key, date, webflowTime = WEBFLOW_TIME) => {
		const rebuilt: ItemIndex = { [key]: { id: 'i1', lastUpdated: webflowTime, shopify_id: '7' } };

		expect(keepKnownDates(rebuilt, before)[key]).toEqual({ id: 'i1', lastUpdated: date, shopify_id: '7' });
	});
});

describe('keepKnownDates, of a live variant listed with a slug the index did not know it by', () => {
	const LATER = '2024-03-03T08:00:00.000Z';
	const listed = (slug: string, times: Partial<WebflowItem>) =>
		indexEntryOf({ id: 'i1', lastPublished: WEBFLOW_TIME, lastUpdated: WEBFLOW_TIME, isDraft: false, ...times, fieldData: { slug } });

	it.each([
		["its staged copy holds an editor's draft: the key it was known by", { isDraft: true, lastUpdated: LATER }, { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/a'],
		['its staged copy holds changes queued for the next publication: the key it was known by', { lastUpdated: LATER }, { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/a'],
		['it was published with that slug: the slug listed', {}, { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/b'],
		['the index did not know it: the slug listed', { isDraft: true }, {}, 'en/b'],
		['another item is listed under the key it was known by: the slug listed', { isDraft: true }, { 'en/a': { id: 'i1', lastUpdated: SENT } }, 'en/b', { 'en/a': { id: 'i2', lastUpdated: WEBFLOW_TIME } }]
	] as [string, Partial<WebflowItem>, ItemIndex, string, ItemIndex?][])('is filed, when %s', (_, times, before, key, others = {}) => {
		const rebuilt = keepKnownDates({ ...others, 'en/b': listed('b', times) }, before);

		expect(rebuilt[key]?.id).toBe('i1');
		expect(Object.keys(rebuilt)).toHaveLength(Object.keys(others).length + 1);
	});
});

describe('keepKnownDates, of a product', () => {
	it.each([['links', 'c1 v1'], ['no link', '']])('keeps the links it was written with: %s', (_, links) => {
		const rebuilt: ItemIndex = { 'en/a': { id: 'i1', lastUpdated: WEBFLOW_TIME } };

		expect(keepKnownDates(rebuilt, { 'en/a': { id: 'i1', lastUpdated: SENT, links } })['en/a']).toEqual({ id: 'i1', lastUpdated: SENT, links });
	});
});

describe('IndexLookup', () => {
	const index = (): ItemIndex => ({
		'en/edited': { id: 'i1', shopify_id: '7' },
		'fr/produit': { id: 'i1', shopify_id: '7' },
		'en/other': { id: 'i2', shopify_id: '8' },
		'en/plain': { id: 'i3' }
	});

	it.each([
		['a product id with its prefix', 'en', 'gid://shopify/Product/7', 'en/edited'],
		['the same id in another locale', 'fr', 'gid://shopify/Product/7', 'fr/produit'],
		['an id no item carries', 'en', 'gid://shopify/Product/9', undefined],
		['no id', 'en', undefined, undefined],
		['an empty id', 'en', '', undefined]
	])('finds by shop id %s', (_, tag, shopId, key) => {
		expect(new IndexLookup(index()).keyByShopId(tag, shopId)).toBe(key);
	});

	it.each([
		['asked before the changes', true],
		['first asked after them', false]
	])('follows the entries added, moved and forgotten through it, %s', (_, askedBefore) => {
		const lookup = new IndexLookup(index());
		if (askedBefore) expect(lookup.keyByShopId('en', '7')).toBe('en/edited');

		lookup.refile([{ from: 'en/edited', to: 'en/product-7' }]);
		lookup.set('en/new', { id: 'i4', shopify_id: '9' });
		expect(lookup.keyByShopId('en', 'gid://shopify/Product/7')).toBe('en/product-7');
		expect(lookup.keyByShopId('en', '9')).toBe('en/new');
		expect(lookup.hasVariantIn('fr', 'i1')).toBe(true);

		lookup.forget('i1');
		expect(lookup.index).toEqual({ 'en/other': { id: 'i2', shopify_id: '8' }, 'en/plain': { id: 'i3' }, 'en/new': { id: 'i4', shopify_id: '9' } });
		expect(lookup.keyByShopId('en', '7')).toBeUndefined();
		expect(lookup.hasVariantIn('fr', 'i1')).toBe(false);
	});

	it('refiles entries at once, one taking the key that another leaves', () => {
		const lookup = new IndexLookup({ 'en/a': { id: 'i1', shopify_id: '1' }, 'en/b': { id: 'i2', shopify_id: '2' } });

		lookup.refile([
			{ from: 'en/b', to: 'en/a' },
			{ from: 'en/a', to: 'en/c' }
		]);

		expect(lookup.index).toEqual({ 'en/a': { id: 'i2', shopify_id: '2' }, 'en/c': { id: 'i1', shopify_id: '1' } });
		expect(lookup.keyByShopId('en', '1')).toBe('en/c');
	});

	it.each([
		['an entry of the same shop id', 'gid://shopify/Product/7', 'i1'],
		["another record's entry", 'gid://shopify/Product/8', undefined],
		['an entry without a shop id, by key', 'gid://shopify/Product/8', 'i3', 'en/plain'],
		['a record without a shop id, by key', undefined, 'i1'],
		['no entry', 'gid://shopify/Product/7', undefined, 'en/none']
	])('takes as the record\'s own entry %s', (_, shopId, id, key = 'en/edited') => {
		expect(new IndexLookup(index()).ownEntry(key, shopId)?.id).toBe(id);
	});
});
