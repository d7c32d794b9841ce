import { describe, expect, it } from 'vitest';
import { clearUpMetafieldValue, type Metafield } from './metafield-value';

const metafield = (type: string, value: string | null | undefined, more: Partial<Metafield> = {}): Metafield => ({
	type,
	value,
	key: 'k',
	namespace: 'custom',
	...more
});

const RICH_TEXT = JSON.stringify({
	type: 'root',
	children: [{ type: 'paragraph', children: [{ type: 'text', value: 'Soft & warm' }] }]
});
const IMAGE_ID = 'gid://shopify/MediaImage/1';
const image = { alt: 'Front', image: { url: 'https://cdn.shop.localhost/front.jpg' } };
const imageRecord = { alt: 'Front', url: 'https://cdn.shop.localhost/front.jpg' };

describe('clearUpMetafieldValue', () => {
	it.each<[string, string, string, unknown]>([
		['boolean', 'Switch', 'true', true],
		['boolean', 'Switch', 'false', false],
		['boolean', 'Switch', 'TRUE', false],
		['color', 'Color', '#ff8800', '#ff8800'],
		['date', 'Date', '2024-03-01', '2024-03-01'],
		['date', 'DateTime', '2024-03-01', '2024-03-01'],
		['date_time', 'DateTime', '2024-03-01T10:00:00Z', '2024-03-01T10:00:00Z'],
		['date_time', 'Date', '2024-03-01T10:00:00Z', '2024-03-01T10:00:00Z'],
		['weight', 'PlainText', '{"value": 2.0, "unit": "kg"}', '2 kg'],
		['dimension', 'PlainText', '{"value": 2.50, "unit": "cm"}', '2.5 cm'],
		['volume', 'PlainText', '{"value": 330, "unit": "ml"}', '330 ml'],
		// Plain decimals, never an exponent.
		['volume', 'PlainText', '{"value": 0.0000005, "unit": "l"}', '0.0000005 l'],
		['volume', 'PlainText', '{"value": 5e-7, "unit": "l"}', '0.0000005 l'],
		['weight', 'PlainText', '{"value": -1.25e-8, "unit": "g"}', '-0.0000000125 g'],
		['dimension', 'PlainText', '{"value": 1e21, "unit": "mm"}', '1000000000000000000000 mm'],
		['dimension', 'PlainText', '{"value": 1.5e+22, "unit": "mm"}', '15000000000000000000000 mm'],
		['dimension', 'PlainText', '{"value": 0.000001, "unit": "m"}', '0.000001 m'],
		['single_line_text_field', 'PlainText', 'Cotton', 'Cotton'],
		['multi_line_text_field', 'PlainText', 'Line 1\nLine 2', 'Line 1\nLine 2'],
		// A Number field takes a JSON number.
		['number_integer', 'Number', '42', 42],
		['number_integer', 'Number', '-7', -7],
		['number_decimal', 'Number', '12.50', 12.5],
		['number_decimal', 'Number', '0.1000000000000000055', 0.1],
		['url', 'PlainText', 'https://shop.localhost/a', 'https://shop.localhost/a'],
		['url', 'Link', 'https://shop.localhost/a', 'https://shop.localhost/a'],
		['url', 'Url', 'https://shop.localhost/a', 'https://shop.localhost/a'],
		['rich_text_field', 'RichText', RICH_TEXT, '<p>Soft &amp; warm</p>'],
		['list.single_line_text_field', 'PlainText', '["red","blue"]', 'red, blue'],
		['list.single_line_text_field', 'PlainText', '[]', ''],
		['money', 'PlainText', '{"amount":"19.99","currency_code":"EUR"}', '19.99 EUR'],
		['money', 'PlainText', '{"amount":"5.00"}', '5.00']
	])('%s into %s: %j gives %j', async (type, webflowType, value, expected) => {
		await expect(clearUpMetafieldValue(metafield(type, value), webflowType)).resolves.toStrictEqual(expected);
	});

	it.each<[string, string, string]>([
		['boolean', 'PlainText', 'true'],
		['color', 'PlainText', '#fff'],
		['date', 'PlainText', '2024-03-01'],
		['weight', 'Number', '{"value": 2, "unit": "kg"}'],
		['single_line_text_field', 'RichText', 'x'],
		['number_integer', 'PlainText', '42'],
		['number_decimal', 'Number', 'twelve'],
		['number_decimal', 'Number', ' '],
		['url', 'Image', 'https://shop.localhost/a.png'],
		['rich_text_field', 'PlainText', RICH_TEXT],
		['list.single_line_text_field', 'Option', '["a"]'],
		['json', 'PlainText', '{"a":1}'],
		['rating', 'Number', '{"value":"4.5","scale_min":"1","scale_max":"5"}'],
		['money', 'Number', '{"amount":"19.99","currency_code":"EUR"}'],
		['money', 'PlainText', '{"currency_code":"EUR"}'],
		['product_reference', 'PlainText', 'gid://shopify/Product/1'],
		['constructor', 'PlainText', 'x'],
		['single_line_text_field', 'constructor', 'x']
	])('%s into %s gives null', async (type, webflowType, value) => {
		await expect(clearUpMetafieldValue(metafield(type, value), webflowType)).resolves.toBeNull();
	});

	it.each([null, undefined, ''])('gives null for an empty value (%j), even for a switch', async (value) => {
		await expect(clearUpMetafieldValue(metafield('boolean', value), 'Switch')).resolves.toBeNull();
		await expect(clearUpMetafieldValue(metafield('file_reference', value, { reference: image }), 'Image'))
			.resolves.toBeNull();
	});

	it('writes a single file reference into any field type, and nothing for a video', async () => {
		const single = metafield('file_reference', IMAGE_ID, { reference: image });
		await expect(clearUpMetafieldValue(single, 'Image')).resolves.toEqual(imageRecord);
		await expect(clearUpMetafieldValue(single, 'PlainText')).resolves.toEqual(imageRecord);
		const video = metafield('file_reference', 'gid://shopify/Video/2', { reference: { sources: [] } });
		await expect(clearUpMetafieldValue(video, 'Video')).resolves.toBeNull();
	});

	it('writes the records of a file list, dropping the video and the file without url', async () => {
		const ids = [IMAGE_ID, 'gid://shopify/Video/2', 'gid://shopify/GenericFile/3'];
		const list = metafield('list.file_reference', JSON.stringify(ids), {
			references: { nodes: [image, { sources: [] }, { alt: 'no url' }] }
		});
		await expect(clearUpMetafieldValue(list, 'MultiImage')).resolves.toEqual([imageRecord]);
		const unread = metafield('list.file_reference', JSON.stringify(ids.slice(2)), { references: null });
		await expect(clearUpMetafieldValue(unread, 'PlainText')).resolves.toEqual([]);
	});

	it.each<[string, string]>([
		['weight', 'PlainText'],
		['dimension', 'PlainText'],
		['volume', 'PlainText'],
		['money', 'PlainText'],
		['rich_text_field', 'RichText'],
		['list.single_line_text_field', 'PlainText'],
		['list.file_reference', 'MultiImage']
	])('rejects with the parse error when a %s value is not JSON', async (type, webflowType) => {
		await expect(clearUpMetafieldValue(metafield(type, '{not json'), webflowType)).rejects.toThrow(SyntaxError);
	});
});
