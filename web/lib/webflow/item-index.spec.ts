import { describe, expect, it } from 'vitest';
import { addPage, indexEntryOf, itemPagePath, type ItemIndex, type WebflowItem } from './item-index';

const languages = [
	{ id: 'cms-en', tag: 'en' },
	{ id: 'cms-fr', tag: 'fr-CA' }
];

const item = (over: Partial<WebflowItem> & { slug?: string; shopifyId?: string | null }): WebflowItem => {
	const { slug = 'hat', shopifyId, ...rest } = over;
	return {
		id: 'i1',
		cmsLocaleId: 'cms-en',
		lastUpdated: '2024-05-01T00:00:00.000Z',
		fieldData: { slug, ...(shopifyId !== undefined ? { 'shopify-id': shopifyId } : {}) },
		...rest
	};
};

describe('indexEntryOf', () => {
	it.each([
		['a product id', { shopifyId: 'gid://shopify/Product/123' }, { shopify_id: '123' }],
		['a collection id', { shopifyId: 'gid://shopify/Collection/45' }, { shopify_id: '45' }],
		['an id without either prefix, kept whole', { shopifyId: 'legacy-7' }, { shopify_id: 'legacy-7' }],
		['an empty id', { shopifyId: '' }, {}],
		['no id', {}, {}]
	])('%s', (_, over, expected) => {
		expect(indexEntryOf(item(over))).toEqual({ id: 'i1', lastUpdated: '2024-05-01T00:00:00.000Z', ...expected });
	});

	it.each([
		['its last change', { lastUpdated: '2024-05-01T00:00:04Z', lastPublished: '2024-05-01T00:00:00Z' }, { lastUpdated: '2024-05-01T00:00:04Z' }],
		['its publication when it has no change time', { lastUpdated: '', lastPublished: '2024-04-01' }, { lastUpdated: '2024-04-01' }],
		['no time when it has neither', { lastUpdated: undefined, lastPublished: undefined }, {}],
		// Not live: the next run writes it again.
		['null when never published (Queued to publish)', { lastUpdated: '2024-05-01', lastPublished: null }, { lastUpdated: null }],
		['null when a draft never published, or unpublished', { lastUpdated: '2024-05-01', lastPublished: null, isDraft: true }, { lastUpdated: null }],
		// Live whatever its staged copy holds.
		['its change when a live item holds a draft (Changes in draft)', { lastUpdated: '2024-05-02', lastPublished: '2024-05-01', isDraft: true }, { lastUpdated: '2024-05-02' }],
		['its change when a live item holds changes for the next publication', { lastUpdated: '2024-05-01T00:00:06Z', lastPublished: '2024-05-01T00:00:00Z' }, { lastUpdated: '2024-05-01T00:00:06Z' }]
	])('dates an entry by %s', (_, times, expected) => {
		expect(indexEntryOf({ id: 'i1', fieldData: {}, ...times })).toEqual({ id: 'i1', ...expected });
	});

	it('keeps the key order id, lastUpdated, shopify_id', () => {
		expect(Object.keys(indexEntryOf(item({ shopifyId: 'gid://shopify/Product/1' })))).toEqual([
			'id',
			'lastUpdated',
			'shopify_id'
		]);
	});
});

describe('item pages', () => {
	it('ask for a page of 100 at the offset in every locale of the site, primary first, as one comma-separated value', () => {
		expect(itemPagePath('col', 100, languages)).toBe('/collections/col/items?offset=100&limit=100&cmsLocaleId=cms-en,cms-fr');
		expect(itemPagePath('col', 0, languages.slice(0, 1))).toBe('/collections/col/items?offset=0&limit=100&cmsLocaleId=cms-en');
	});

	it('file each item under its locale tag and slug; a later item with the same key wins; foreign locales stay out', () => {
		const index: ItemIndex = {};
		addPage(
			index,
			{
				items: [
					item({ id: 'a' }),
					item({ id: 'b', cmsLocaleId: 'cms-fr' }),
					item({ id: 'c' }),
					item({ id: 'd', cmsLocaleId: 'cms-de' })
				],
				pagination: { limit: 100, offset: 0, total: 4 }
			},
			languages
		);

		expect(Object.keys(index)).toEqual(['en/hat', 'fr-CA/hat']);
		expect(index['en/hat']?.id).toBe('c');
		expect(index['fr-CA/hat']?.id).toBe('b');
	});

	it('refuse an answer that is not a page', () => {
		expect(() => addPage({}, { code: 'resource_not_found', message: 'Requested collection not found' }, languages)).toThrow(
			/Not a page of items/
		);
	});
});
