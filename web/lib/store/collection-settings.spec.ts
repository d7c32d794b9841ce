import { describe, expect, it } from 'vitest';
import { emptyCollectionSettings, isComplete, metafieldMapping, pathMapping } from './collection-settings';

describe('collection settings', () => {
	it('start empty as product, vendor, collection, each without a collection or associations', () => {
		const settings = emptyCollectionSettings();

		expect(JSON.stringify(settings)).toBe(
			'{"product":{"id":"","customFields":{}},"vendor":{"id":"","customFields":{}},"collection":{"id":"","customFields":{}}}'
		);
		expect(isComplete(settings)).toBe(false);
	});

	it.each([
		[{ product: 'p', vendor: 'v', collection: 'c' }, true],
		[{ product: 'p', vendor: '', collection: 'c' }, false],
		[{ product: '', vendor: 'v', collection: 'c' }, false]
	])('are complete only with all three collections chosen: %o', (ids, complete) => {
		const settings = emptyCollectionSettings();
		settings.product.id = ids.product;
		settings.vendor.id = ids.vendor;
		settings.collection.id = ids.collection;

		expect(isComplete(settings)).toBe(complete);
	});

	it('keep associations in the order they were added, each form with its keys in stored order', () => {
		const settings = emptyCollectionSettings();
		settings.product.customFields['SEO Title'] = pathMapping('seo.title', 'seo-title');
		settings.product.customFields['Care Notes'] = metafieldMapping('RichText', 'care_notes', 'care-notes');

		const read = JSON.parse(JSON.stringify(settings)) as typeof settings;

		expect(Object.keys(read.product.customFields)).toEqual(['SEO Title', 'Care Notes']);
		expect(Object.keys(read.product.customFields['SEO Title']!)).toEqual(['namespace', 'key', 'isMetafield', 'webflow', 'type']);
		expect(Object.keys(read.product.customFields['Care Notes']!)).toEqual(['isMetafield', 'type', 'key', 'namespace', 'webflow']);
		expect(read.product.customFields['SEO Title']).toEqual({
			namespace: '',
			key: 'seo.title',
			isMetafield: false,
			webflow: 'seo-title',
			type: 'PlainText'
		});
	});
});
