import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyCollectionSettings, pathMapping, type CollectionSettings } from '$lib/store/collection-settings';
import type { WebflowCollection } from '$lib/webflow/schema';
import { COLLECTIONS, fakeSite, makeStore, settingsWith } from './site-store.fixtures';

describe('the site settings store', () => {
	beforeEach(() => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});
	afterEach(() => {
		vi.restoreAllMocks();
	});

	describe('taking up a site', () => {
		it('starts a site without stored settings from the empty form, marking a full import before listing', async () => {
			const store = makeStore();
			const { site, file, log } = fakeSite('s1');

			await store.init(site);

			expect(log).toEqual(['set forceImportNext', 'list']);
			expect(file.get('forceImportNext')).toBe(true);
			expect(store.state).toMatchObject({
				processing: false,
				process: 'Checking Collection settings..',
				completeSettings: false,
				settings: emptyCollectionSettings(),
				collections: COLLECTIONS,
				error: ''
			});
		});

		it('shows complete stored settings without listing the collections or marking an import', async () => {
			const store = makeStore();
			const stored = settingsWith({ product: 'p', vendor: 'v', collection: 'c' });
			const { site, log, file } = fakeSite('s1', { stored: { collection_settings: stored, forceImportNext: false } });

			await store.init(site);

			expect(log).toEqual([]);
			expect(file.get('forceImportNext')).toBe(false);
			expect(store.state).toMatchObject({ processing: false, completeSettings: true, settings: stored });
		});

		it('lists the collections for incomplete stored settings, then marks a full import and keeps the record', async () => {
			const store = makeStore();
			const stored = settingsWith({ product: 'p', collection: 'c' });
			const { site, log } = fakeSite('s1', { stored: { collection_settings: stored } });

			await store.init(site);

			expect(log).toEqual(['list', 'set forceImportNext']);
			expect(store.state).toMatchObject({ processing: false, completeSettings: false, settings: stored, collections: COLLECTIONS });
		});

		it.each([
			['the missing-scopes refusal', () => Promise.reject(new Error('Invalid token')), 'Token is invalid, connect your site again', false],
			['a failed request', () => Promise.reject('"error sending request"'), 'Could not reach Webflow, try again', true],
			['an unreadable answer', () => Promise.reject(new SyntaxError('Unexpected token <')), 'Could not reach Webflow, try again', true]
		])('shows the error view, with the Loader state kept behind it, after %s', async (_name, list, error, retry) => {
			const store = makeStore();
			const { site, file } = fakeSite('s1', { list, stored: { collection_settings: settingsWith({ product: 'p' }) } });

			await store.init(site);

			expect(store.state).toMatchObject({ error, retry, processing: true });
			expect(file.get('forceImportNext')).toBeUndefined();
			expect(console.error).toHaveBeenCalled();
		});

		it('says at once that Webflow did not list the collections when it answers the listing with another error', async () => {
			const store = makeStore();
			const { site } = fakeSite('s1', { list: async () => undefined });

			await store.init(site);

			expect(store.state).toMatchObject({
				collections: [],
				error: 'Webflow did not list the collections of this site, connect your site again from the dashboard',
				retry: false
			});
		});

		it('takes the site up again with "Try again" after a failed request', async () => {
			const store = makeStore();
			let list: () => Promise<WebflowCollection[]> = () => Promise.reject(new Error("error sending request: connection reset"));
			await store.init(fakeSite('s1', { list: () => list() }).site);

			list = async () => COLLECTIONS;
			await store.retry();
			expect(store.state).toMatchObject({ error: '', retry: false, processing: false, collections: COLLECTIONS });
			expect(store.state.collectionsRefused).toBe(false);
		});

		it('leaves the Loader with a retry when the site file cannot be read', async () => {
			const store = makeStore();
			const { site } = fakeSite('s1');
			site.fileKVStore.get = () => Promise.reject(new Error('forbidden path'));

			await store.init(site);

			expect(store.state).toMatchObject({ error: 'Could not open the site, try again', retry: true });
		});

		it('takes the same site up again after a failed request, when it is opened again', async () => {
			const store = makeStore();
			await store.init(fakeSite('s1', { list: () => Promise.reject(new SyntaxError('Unexpected end of JSON input')) }).site);
			const again = fakeSite('s1');

			await store.init(again.site);

			expect(again.log).toContain('list');
			expect(store.state).toMatchObject({ wfSite: again.site, error: '', processing: false, collections: COLLECTIONS });
		});

		it('keeps everything, its first client included, when the same site is taken up again', async () => {
			const store = makeStore();
			const first = fakeSite('s1');
			const again = fakeSite('s1');
			await store.init(first.site);

			await store.init(again.site);

			expect(again.log).toEqual([]);
			expect(store.state.wfSite).toBe(first.site);
		});

		it('takes the same site up afresh with a client of another token: the one held was refused by a sync', async () => {
			const store = makeStore();
			await store.init(fakeSite('s1', { stored: { collection_settings: settingsWith({ product: 'p' }) } }).site);
			const mended = fakeSite('s1', { token: 'wf-token-2' });

			await store.init(mended.site);

			expect(mended.log).toContain('list');
			expect(store.state).toMatchObject({ wfSite: mended.site, error: '', processing: false });
		});

		it('checks a site again when it is opened again after its token was refused', async () => {
			const store = makeStore();
			await store.init(fakeSite('s1', { list: () => Promise.reject(new Error('Invalid token')) }).site);
			expect(store.state.error).toBe('Token is invalid, connect your site again');
			const again = fakeSite('s1');

			await store.init(again.site);

			expect(again.log).toContain('list');
			expect(store.state).toMatchObject({ wfSite: again.site, error: '', processing: false, collections: COLLECTIONS });
		});

		it("never keeps another site's collections: a complete site opened after one with a list holds none", async () => {
			const store = makeStore();
			await store.init(fakeSite('s2', { list: async () => [{ id: 'wf-2-products', displayName: 'Products' }] }).site);
			const complete = settingsWith({ product: 'p', vendor: 'v', collection: 'c' });

			await store.init(fakeSite('s1', { stored: { collection_settings: complete } }).site);

			expect(store.state).toMatchObject({ completeSettings: true, collections: [], collectionsRefused: false });
		});

		it('takes up another site afresh: its client, settings and error', async () => {
			const store = makeStore();
			await store.init(fakeSite('s1', { list: () => Promise.reject(new Error('Invalid token')) }).site);
			const other = fakeSite('s2', { stored: { collection_settings: settingsWith({ product: 'p', vendor: 'v', collection: 'c' }) } });

			await store.init(other.site);

			expect(store.state).toMatchObject({ wfSite: other.site, error: '', processing: false, completeSettings: true });
		});

		it('lets a late answer for a site that was left write nothing into the site opened since', async () => {
			const store = makeStore();
			let answer!: (collections: WebflowCollection[]) => void;
			const slow = fakeSite('s1', { list: () => new Promise((done) => (answer = done)) });
			const quick = fakeSite('s2', { list: async () => [COLLECTIONS[2]!] });
			const leftBehind = store.init(slow.site);
			await vi.waitFor(() => expect(slow.log).toContain('list'));

			await store.init(quick.site);
			answer(COLLECTIONS);
			await leftBehind;

			expect(store.state).toMatchObject({ wfSite: quick.site, collections: [COLLECTIONS[2]], processing: false });
		});
	});

	it('offers collections by kind: none taken twice, never asked for products', async () => {
		const store = makeStore();
		await store.init(fakeSite('s1', { stored: { collection_settings: settingsWith({ product: 'p', collection: 'c' }) } }).site);

		const table = ['p', 'c', 'x'].map((id) => [
			id,
			store.canUseCollection(id, 'product'),
			store.canUseCollection(id, 'collection'),
			store.canUseCollection(id, 'vendor')
		]);

		expect(table).toEqual([
			['p', false, false, false],
			['c', false, true, false],
			['x', false, true, true]
		]);
	});

	it('lets every non-empty id pass for collections and vendors while nothing is chosen', async () => {
		const store = makeStore();
		await store.init(fakeSite('s1').site);

		expect(['a', 'b'].flatMap((id) => [store.canUseCollection(id, 'collection'), store.canUseCollection(id, 'vendor')])).toEqual([
			true,
			true,
			true,
			true
		]);
	});

	describe('choosing collections', () => {
		it('stores the id before reading the schema, and returns its fields', async () => {
			const store = makeStore();
			const { site, file, log } = fakeSite('s1');
			await store.init(site);
			log.length = 0;

			const fields = await store.selectCollection('product', 'c-products');

			expect(log).toEqual(['set collection_settings', 'schema c-products']);
			expect((file.get('collection_settings') as CollectionSettings).product.id).toBe('c-products');
			expect(fields.map((field) => field.slug)).toEqual(['name']);
		});

		it('switches to complete with the last id even when that schema read then fails', async () => {
			const store = makeStore();
			const { site } = fakeSite('s1', {
				stored: { collection_settings: settingsWith({ product: 'p', collection: 'c' }) },
				schema: () => Promise.reject(new Error('request failed'))
			});
			await store.init(site);

			await expect(store.selectCollection('vendor', 'c-vendors')).rejects.toThrow('request failed');

			expect(store.state.completeSettings).toBe(true);
			expect(store.state.settings.vendor.id).toBe('c-vendors');
		});

		it('refuses a schema answer without fields (a Webflow error answer)', async () => {
			const store = makeStore();
			const { site } = fakeSite('s1', { schema: async () => ({ code: 'resource_not_found', message: 'Requested resource not found' }) });
			await store.init(site);

			await expect(store.selectCollection('product', 'c-products')).rejects.toThrow('no fields');
		});

		it('replaces the associations of one kind and saves the whole record in product, vendor, collection order', async () => {
			const store = makeStore();
			const { site, file } = fakeSite('s1', { stored: { collection_settings: settingsWith({ product: 'p' }) } });
			await store.init(site);
			await store.setCollectionExtraFields('collection', { Old: pathMapping('seo.title', 'old') });

			await store.setCollectionExtraFields('collection', { 'SEO Title': pathMapping('seo.title', 'seo-title') });

			const saved = file.get('collection_settings') as CollectionSettings;
			expect(Object.keys(saved)).toEqual(['product', 'vendor', 'collection']);
			expect(saved.product.id).toBe('p');
			expect(saved.collection.customFields).toEqual({ 'SEO Title': pathMapping('seo.title', 'seo-title') });
		});
	});

	describe('resetting the settings', () => {
		it('shows the wizard at once, marks a full import, lists again and saves the empty form', async () => {
			const store = makeStore();
			const complete = settingsWith({ product: 'p', vendor: 'v', collection: 'c' });
			const { site, file, log } = fakeSite('s1', { stored: { collection_settings: complete, forceImportNext: false } });
			await store.init(site);

			const reset = store.deleteSettings();
			expect(store.state.completeSettings).toBe(false);
			await reset;

			expect(log).toEqual(['set forceImportNext', 'list', 'set collection_settings']);
			expect(file.get('collection_settings')).toEqual(emptyCollectionSettings());
			expect(file.get('forceImportNext')).toBe(true);
			expect(store.state.collections).toEqual(COLLECTIONS);
		});

		it('shows the Loader, not a list, while the collections are listed again', async () => {
			const store = makeStore();
			await store.init(fakeSite('s2', { list: async () => [{ id: 'wf-2-products', displayName: 'Products' }] }).site);
			let answer!: (collections: WebflowCollection[]) => void;
			const complete = settingsWith({ product: 'p', vendor: 'v', collection: 'c' });
			const { site } = fakeSite('s1', { stored: { collection_settings: complete }, list: () => new Promise((done) => (answer = done)) });
			await store.init(site);

			const reset = store.deleteSettings();
			await vi.waitFor(() => expect(answer).toBeDefined());
			expect(store.state).toMatchObject({ processing: true, completeSettings: false, collections: [] });
			answer(COLLECTIONS);
			await reset;

			expect(store.state).toMatchObject({ processing: false, collections: COLLECTIONS, error: '' });
		});

		it('keeps the stored record when the collections cannot be listed, says so, and "Try again" lists again', async () => {
			const store = makeStore();
			const complete = settingsWith({ product: 'p', vendor: 'v', collection: 'c' });
			let listing = (): Promise<WebflowCollection[]> => Promise.reject(new Error('too many requests'));
			const { site, file } = fakeSite('s1', { stored: { collection_settings: complete }, list: () => listing() });
			await store.init(site);

			await store.deleteSettings();

			expect(file.get('collection_settings')).toEqual(complete);
			expect(file.get('forceImportNext')).toBe(true);
			expect(store.state).toMatchObject({ error: 'Could not reach Webflow, try again', retry: true, collections: [] });

			listing = async () => COLLECTIONS;
			await store.retry();
			expect(file.get('collection_settings')).toEqual(emptyCollectionSettings());
			expect(store.state).toMatchObject({ error: '', processing: false, completeSettings: false, collections: COLLECTIONS });
		});
	});

	it('stores only a collection of the site held: an id from no listing of it is refused and nothing is written', async () => {
		const store = makeStore();
		const { site, file, log } = fakeSite('s1', { stored: { collection_settings: settingsWith({ product: 'c-products' }) } });
		await store.init(site);
		log.length = 0;

		await expect(store.selectCollection('collection', 'wf-2-collections')).rejects.toThrow();

		expect(log).toEqual([]);
		expect(file.get('collection_settings')).toEqual(settingsWith({ product: 'c-products' }));
		expect(store.state.settings.collection.id).toBe('');
	});

	it('keeps the shop client for sites of the same store, whatever their token', () => {
		const store = makeStore();
		store.setStorefront('first-token', 'shop');
		const first = store.state.storefront;

		store.setStorefront('second-token', 'shop');
		expect(store.state.storefront).toBe(first);

		store.setStorefront('second-token', 'other-shop');
		expect(store.state.storefront?.options).toEqual({ token: 'second-token', store: 'other-shop' });
	});
});
