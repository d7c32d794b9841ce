// The JSON file store against the host's real file commands.
import { readFile, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { emptyCollectionSettings, metafieldMapping, pathMapping, type CollectionSettings } from '$lib/store/collection-settings';
import { FileKVStore } from '$lib/store/file-kv-store';
import { startHostBridge, type HostBridge } from '../support/host-bridge';

let host: HostBridge;
const stored = (name: string) => readFile(join(host.appData, 'stores', name), 'utf8');
const place = async (name: string, content: string | Buffer) => {
	await mkdir(join(host.appData, 'stores'), { recursive: true });
	await writeFile(join(host.appData, 'stores', name), content);
};

beforeAll(async () => {
	host = await startHostBridge();
});
afterAll(() => host.stop());
afterEach(() => vi.restoreAllMocks());

describe('FileKVStore', () => {
	it('creates the directories and an empty object on the first get of a new name', async () => {
		const store = new FileKVStore('webflow/site-new.json');

		await expect(store.get('anything')).resolves.toBeUndefined();

		expect(await stored('webflow/site-new.json')).toBe('{}');
	});

	it('writes two-space JSON with keys in the order they first entered and no final line break', async () => {
		const store = new FileKVStore('nine-lines.json');
		await store.set('a', 1);
		await expect(store.set('b', { c: [1, 2] })).resolves.toEqual({ c: [1, 2] });

		expect(await stored('nine-lines.json')).toBe(
			['{', '  "a": 1,', '  "b": {', '    "c": [', '      1,', '      2', '    ]', '  }', '}'].join('\n')
		);

		await store.set('a', 'ä → unescaped');
		expect(Object.keys(JSON.parse(await stored('nine-lines.json')))).toEqual(['a', 'b']);
		await store.del('a');
		await store.set('a', true);
		expect(await stored('nine-lines.json')).toBe('{\n  "b": {\n    "c": [\n      1,\n      2\n    ]\n  },\n  "a": true\n}');
		expect(await stored('nine-lines.json')).not.toContain('\\u');
	});

	it('reads an existing file with three host commands and sets with three more', async () => {
		const store = new FileKVStore('costs.json');
		await store.set('k', 'v');
		host.commands.length = 0;

		await store.get('k');
		expect(host.commands).toEqual(['plugin:path|dirname', 'plugin:fs|exists', 'plugin:fs|read_text_file']);
		host.commands.length = 0;
		await store.set('k', 'w');
		expect(host.commands.slice(3)).toEqual(['plugin:path|dirname', 'plugin:fs|exists', 'plugin:fs|write_text_file']);
	});

	it('reads several keys with one read, and sets and removes several with one read and one write', async () => {
		const store = new FileKVStore('several.json');
		await store.set('a', 1);
		await store.set('b', 2);
		host.commands.length = 0;

		await expect(store.getMany(['b', 'missing', 'a'])).resolves.toEqual([2, undefined, 1]);
		expect(host.commands.filter((cmd) => cmd.startsWith('plugin:fs|read'))).toHaveLength(1);
		host.commands.length = 0;
		await store.update({ a: undefined, c: 3, b: 'two' });

		expect(host.commands.filter((cmd) => /read_text_file|write_text_file/.test(cmd))).toEqual([
			'plugin:fs|read_text_file',
			'plugin:fs|write_text_file'
		]);
		expect(await stored('several.json')).toBe('{\n  "b": "two",\n  "c": 3\n}');
	});

	it.each([
		['text that is not JSON', 'not json {'],
		['a list', '[1, 2]'],
		['a number', '42'],
		['null', 'null'],
		['a string', '"text"'],
		['bytes that are not UTF-8', Buffer.from([0x7b, 0xff, 0xfe, 0x7d])]
	])('treats a file holding %s as broken: the next get yields nothing and leaves "{}"', async (_what, content) => {
		await place('broken.json', content);
		const store = new FileKVStore('broken.json');

		await expect(store.get('a')).resolves.toBeUndefined();
		expect(await stored('broken.json')).toBe('{}');
		await store.set('a', 1);
		expect(await stored('broken.json')).toBe('{\n  "a": 1\n}');
	});

	it('shares one file between instances, and a doubled or backslashed name addresses the same file', async () => {
		await new FileKVStore('webflow/shared.json').set('flag', true);

		await expect(new FileKVStore('webflow/shared.json').get('flag')).resolves.toBe(true);
		await expect(new FileKVStore('webflow\\\\shared.json').get('flag')).resolves.toBe(true);
		await expect(new FileKVStore('//webflow//shared.json').get('flag')).resolves.toBe(true);
	});

	it('clears without reading the file first', async () => {
		const store = new FileKVStore('to-clear.json');
		await store.set('a', 1);
		host.commands.length = 0;

		await store.clear();

		expect(await stored('to-clear.json')).toBe('{}');
		expect(host.commands).not.toContain('plugin:fs|read_text_file');
	});

	it('returns from del before its write lands, and a later get no longer sees the key', async () => {
		const store = new FileKVStore('del.json');
		await store.set('gone', 1);
		await store.set('kept', 2);

		await store.del('gone');
		expect(await stored('del.json')).toContain('"gone"');

		await expect(new FileKVStore('del.json').get('gone')).resolves.toBeUndefined();
		expect(JSON.parse(await stored('del.json'))).toEqual({ kept: 2 });
	});

	it('keeps both changes of overlapping operations on one file (an auto-sync save and a switch write)', async () => {
		const sync = new FileKVStore('webflow/busy.json');
		const page = new FileKVStore('webflow/busy.json');
		await sync.set('webflow/product', {});

		await Promise.all([
			sync.set('webflow/product', { 'en/hat': { id: 'i1' } }),
			page.set('isAutoSyncEnabled', true),
			sync.del('forceImportNext'),
			page.set('forceImportNext', false)
		]);

		expect(JSON.parse(await stored('webflow/busy.json'))).toEqual({
			'webflow/product': { 'en/hat': { id: 'i1' } },
			isAutoSyncEnabled: true,
			forceImportNext: false
		});
	});

	it('stores collection settings in their fixed order and reads them back so', async () => {
		const settings = emptyCollectionSettings();
		settings.product.customFields['SEO Title'] = pathMapping('seo.title', 'seo-title');
		settings.product.customFields['Care Notes'] = metafieldMapping('RichText', 'care_notes', 'care-notes');
		await new FileKVStore('webflow/settings.json').set('collection_settings', settings);

		const read = await new FileKVStore('webflow/settings.json').get<CollectionSettings>('collection_settings');

		expect(Object.keys(read!)).toEqual(['product', 'vendor', 'collection']);
		expect(Object.keys(read!.product.customFields)).toEqual(['SEO Title', 'Care Notes']);
		expect(Object.keys(read!.product.customFields['Care Notes']!)).toEqual(['isMetafield', 'type', 'key', 'namespace', 'webflow']);
		expect(read!.vendor).toEqual({ id: '', customFields: {} });
	});

	it('reports a failed write without the stored value and carries on; the change is gone at the next load', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const outside = new FileKVStore('../../outside.json');

		await expect(outside.set('token', 'secret-value')).resolves.toBe('secret-value');
		await expect(outside.get('token')).resolves.toBeUndefined();

		const reported = errors.mock.calls.filter(([first]) => first === 'Error writing file');
		expect(reported.length).toBeGreaterThan(0);
		expect(reported[0]?.[1]).toBe('stores/../../outside.json');
		expect(String(reported[0]?.[2])).toContain('forbidden path');
		expect(JSON.stringify(errors.mock.calls)).not.toContain('secret-value');
	});
});
