import { describe, expect, it } from 'vitest';
import { siteIdsOf, siteRecordOf } from './site-records';

describe('site records', () => {
	it('decode each field value as JSON when it parses and keep the text otherwise', () => {
		const record = siteRecordOf([
			{ key: 'plan', value: 'free' },
			{ key: 'preview_url', value: 'https://example.com/p.png' },
			{ key: 'seats', value: '12' },
			{ key: 'limits', value: '{"items":500}' },
			{ key: 'active', value: 'true' },
			{ key: 'webflow_short_name', value: null }
		]);

		expect(record).toEqual({
			plan: 'free',
			preview_url: 'https://example.com/p.png',
			seats: 12,
			limits: { items: 500 },
			active: true,
			webflow_short_name: null
		});
		expect(Object.keys(record)).toEqual(['plan', 'preview_url', 'seats', 'limits', 'active', 'webflow_short_name']);
	});

	it.each([
		[undefined, []],
		['', []],
		['[]', []],
		['["gid://shopify/Metaobject/1"]', ['gid://shopify/Metaobject/1']]
	])('read the site list %j', (value, ids) => {
		expect(siteIdsOf(value)).toEqual(ids);
	});

	it.each(['{"a":1}', '"gid://shopify/Metaobject/1"', 'not json'])('refuse a site list that is no JSON list: %s', (value) => {
		expect(() => siteIdsOf(value)).toThrow();
	});
});
