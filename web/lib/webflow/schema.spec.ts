import { describe, expect, it } from 'vitest';
import { REQUIRED_PRODUCT_FIELDS, checkCollection, type WebflowField } from './schema';

const field = (slug: string, type: string): WebflowField => ({ slug, type, displayName: slug });
const productSchema = REQUIRED_PRODUCT_FIELDS.map(([slug, type]) => field(slug, type));
const collectionSchema = [field('image', 'Image'), field('description', 'RichText'), field('shopify-id', 'PlainText')];

describe('checkCollection', () => {
	it('finds nothing wrong in a complete product schema and offers only the fields beyond the table', () => {
		const seo = field('seo-title', 'PlainText');

		const result = checkCollection([field('name', 'PlainText'), ...productSchema, field('slug', 'PlainText'), seo], 'product');

		expect(result).toEqual({ errors: [], extra: [seo] });
	});

	it('reports a mistyped required field as missing, never as extra', () => {
		const schema = productSchema.map((f) => (f.slug === 'price' ? field('price', 'PlainText') : f));

		expect(checkCollection(schema, 'product')).toEqual({
			errors: ['Field with slug "price" and type Number is missing'],
			extra: []
		});
	});

	it('lists every missing field in table order', () => {
		const { errors } = checkCollection([field('vendor', 'Reference'), field('image', 'Image')], 'product');

		expect(errors).toEqual([
			'Field with slug "description" and type RichText is missing',
			'Field with slug "shopify-id" and type PlainText is missing',
			'Field with slug "is-gift-card" and type Switch is missing',
			'Field with slug "price" and type Number is missing',
			'Field with slug "price-formatted" and type PlainText is missing',
			'Field with slug "compare-at-price" and type Number is missing',
			'Field with slug "compare-at-price-formatted" and type PlainText is missing',
			'Field with slug "collections" and type MultiReference is missing'
		]);
	});

	it.each(['collection', 'vendor', 'anything'])('checks the kind %s against the collection table', (kind) => {
		const result = checkCollection([...collectionSchema, field('price', 'Number')], kind);

		expect(result).toEqual({ errors: [], extra: [field('price', 'Number')] });
	});
});
