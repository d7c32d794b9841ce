import { describe, expect, it } from 'vitest';
import { fileRecord, fileRecordList, type ReferencedFile } from './file-record';

const IMAGE_ID = 'gid://shopify/MediaImage/101';
const VIDEO_ID = 'gid://shopify/Video/202';
const FILE_ID = 'gid://shopify/GenericFile/303';

const image: ReferencedFile = { alt: 'Front', image: { url: 'https://cdn.shop.localhost/front.jpg' } };
const video: ReferencedFile = { previewImage: { url: 'https://cdn.shop.localhost/v.jpg' }, sources: [] };
const pdf: ReferencedFile = { url: 'https://cdn.shop.localhost/care.pdf', alt: 'Care sheet' };

describe('fileRecord', () => {
	it.each<[string, string, ReferencedFile | null, unknown]>([
		['an image', IMAGE_ID, image, { alt: 'Front', url: 'https://cdn.shop.localhost/front.jpg' }],
		['an image without alt or url', IMAGE_ID, { alt: null, image: null }, { alt: '', url: '' }],
		['an image that is not there', IMAGE_ID, null, { alt: '', url: '' }],
		['a video', VIDEO_ID, video, null],
		['a generic file, without its alt', FILE_ID, pdf, { url: 'https://cdn.shop.localhost/care.pdf' }],
		['a generic file without url', FILE_ID, { alt: 'x' }, { url: '' }]
	])('writes %s', (_name, id, file, expected) => {
		expect(fileRecord(id, file)).toEqual(expected);
	});

	it('keeps the members of an image record in the order alt, url', () => {
		expect(Object.keys(fileRecord(IMAGE_ID, image) ?? {})).toEqual(['alt', 'url']);
	});
});

describe('fileRecordList', () => {
	it('keeps only files with a url, in order, and no video', () => {
		const other = { url: 'https://cdn.shop.localhost/b.pdf' };
		expect(
			fileRecordList([FILE_ID, IMAGE_ID, VIDEO_ID, FILE_ID, IMAGE_ID], [other, image, video, {}, { alt: 'no url' }])
		).toEqual([other, { alt: 'Front', url: 'https://cdn.shop.localhost/front.jpg' }]);
	});

	it('pairs ids and files by position, so an image id over a generic file reads the image members', () => {
		expect(fileRecordList([IMAGE_ID, FILE_ID], [pdf, image])).toEqual([]);
	});

	it('reads no file past the tenth id', () => {
		const ids = Array.from({ length: 12 }, (_, i) => `gid://shopify/GenericFile/${i}`);
		const files = ids.map((_, i) => ({ url: `https://cdn.shop.localhost/${i}.pdf` }));
		expect(fileRecordList(ids, files).map((record) => record.url)).toEqual(
			files.slice(0, 10).map((file) => file.url)
		);
	});

	it('gives an empty list when no file is left, and skips ids without a file', () => {
		expect(fileRecordList([], [])).toEqual([]);
		expect(fileRecordList([VIDEO_ID, FILE_ID], [video])).toEqual([]);
		expect(fileRecordList([FILE_ID, FILE_ID], [pdf, null])).toEqual([{ url: pdf.url }]);
	});
});
