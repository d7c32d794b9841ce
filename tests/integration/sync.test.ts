// The sync engine against the fakes of the shop and of Webflow, through the host's real HTTP and file services.
// The Webflow fake refuses what Webflow refuses (unknown fields, a slug taken in the locale, references to missing
// items), so a run that sends a wrong record or creates an item twice fails here as it would there. Refused writes
// and runs cut short have suites of their own (sync-refusals, sync-cut-short).
import { describe, expect, it, vi } from 'vitest';
import { WebflowSite } from '$lib/webflow/site';
import { COLLECTIONS, PRODUCTS, SHOP, SITE_ID, VENDORS, WEBFLOW_TOKEN, worldProduct, type WorldOptions } from '../support/catalogue-world';
import { SMALL, syncSuite } from '../support/sync-suite';
import { SOUND } from '../support/webflow-audit';

// Pacing is the limiter's own business (see its tests and the sync benchmark), and the pause after each page of
// items the listing's; here they must not slow the runs.
vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, world, items, itemKeys, shop, index, webflowPosts, audit, errors, logs } = syncSuite();

describe('a first run', () => {
	it('rebuilds, then creates vendors, collections and products in every locale, linked, reporting each step', async () => {
		const site = await open();

		const { counters, progress } = await run(site);

		expect(counters).toEqual({ product: 4, collection: 2, vendor: 2 });
		expect(progress).toEqual([
			'Fetching Webflow Items for collection: product',
			'Fetching Webflow Items for collection: vendor',
			'Fetching Webflow Items for collection: collection',
			'Loading Shopify data...',
			'Creating vendor: Vendor 0',
			'Creating collection: Collection 0',
			'Creating product: Product 0',
			'Creating product: Product 1',
			'Creating vendor: Vendor 0',
			'Creating collection: Collection 0 FR',
			'Creating product: Product 0 FR',
			'Creating product: Product 1 FR',
			'Synced!'
		]);
		expect(logs()).toHaveBeenCalledWith('forced import');

		const vendorOf = (locale: string) => items(VENDORS).find((item) => item.cmsLocaleId === locale)!.id;
		const collectionOf = (locale: string) => items(COLLECTIONS).find((item) => item.cmsLocaleId === locale)!.id;
		for (const product of items(PRODUCTS)) {
			expect(product.isDraft || product.isArchived).toBe(false);
			expect(product.fieldData.vendor).toBe(vendorOf(product.cmsLocaleId));
			expect(product.fieldData.collections).toEqual([collectionOf(product.cmsLocaleId)]);
			expect(product.fieldData).not.toHaveProperty('updatedAt');
		}
		expect(items(PRODUCTS).find((p) => p.cmsLocaleId === 'cms-fr')?.fieldData).toMatchObject({
			name: 'Product 0 FR',
			slug: 'product-0-fr',
			'seo-title': 'Product 0 FR',
			'price-formatted': '10,50 €'
		});

		expect(await site.fileKVStore.get('forceImportNext')).toBe(false);
		const products = await index(site, 'product');
		expect(Object.keys(products ?? {}).sort()).toEqual(['en/product-0', 'en/product-1', 'fr/product-0-fr', 'fr/product-1-fr']);
		for (const entry of Object.values(products ?? {})) {
			expect(items(PRODUCTS).some((item) => item.id === entry.id)).toBe(true);
			expect(Number.isNaN(Date.parse(entry.lastUpdated ?? ''))).toBe(false);
		}
		expect(Object.keys((await index(site, 'vendor')) ?? {})).toEqual(['en/vendor-0', 'fr/vendor-0']);
	});

	it('sends nothing for a shop without products, and still completes', async () => {
		const site = await open({ ...SMALL, products: 0 });

		const { counters, progress } = await run(site);

		expect(counters).toEqual({ product: 0, collection: 0, vendor: 0 });
		expect(progress.at(-1)).toBe('Synced!');
		expect(webflowPosts()).toBe(0);
		expect(await index(site, 'product')).toEqual({});
		expect(await site.fileKVStore.get('forceImportNext')).toBe(false);
	});
});

describe('later runs', () => {
	it('send nothing while the shop is unchanged, and update exactly what the shop changed since', async () => {
		const site = await open();
		await run(site);

		const unchanged = await run(site);
		expect(unchanged.counters).toEqual({ product: 0, collection: 0, vendor: 0 });
		expect(unchanged.progress).toEqual(['Loading Shopify data...', 'Synced!']);

		const product = shop().products![1]!;
		const before = (await index(site, 'product'))!['en/product-1']!.lastUpdated;
		product.updatedAt = new Date(Date.now() + 60_000).toISOString();
		product.productType = 'Changed';
		product.variants![0]!.price = { amount: '99.0', currencyCode: 'EUR' };

		const changed = await run(site);
		expect(changed.counters).toEqual({ product: 2, collection: 0, vendor: 0 });
		expect(changed.progress).toEqual([
			'Loading Shopify data...',
			'Updating Product: Product 1',
			'Updating Product: Product 1 FR',
			'Synced!'
		]);
		expect(items(PRODUCTS).filter((item) => item.fieldData.price === 99)).toHaveLength(2);
		const entry = (await index(site, 'product'))!['en/product-1']!;
		expect(entry.lastUpdated).toBe(product.updatedAt);
		expect(entry.lastUpdated).not.toBe(before);

		// The entry now holds the shop's own time: equal times send nothing.
		expect((await run(site)).counters).toEqual({ product: 0, collection: 0, vendor: 0 });
	});

	it('with the stored flag set again, rebuild and update every item that has an entry; vendors are never updated', async () => {
		const site = await open();
		await run(site);
		await site.fileKVStore.set('forceImportNext', true);

		const { counters } = await run(site);

		expect(counters).toEqual({ product: 4, collection: 2, vendor: 0 });
		expect(itemKeys(PRODUCTS)).toEqual(['en/product-0', 'en/product-1', 'fr/product-0-fr', 'fr/product-1-fr']);
	});

	it('forced with the flag false, rebuild the indexes but send only what changed', async () => {
		const site = await open();
		await run(site);
		shop().products!.push(worldProduct(2, SMALL));

		const { counters, progress } = await run(site, true);

		expect(progress.slice(0, 3)).toEqual([
			'Fetching Webflow Items for collection: product',
			'Fetching Webflow Items for collection: vendor',
			'Fetching Webflow Items for collection: collection'
		]);
		expect(counters).toEqual({ product: 2, collection: 0, vendor: 0 });
		expect(await site.fileKVStore.get('forceImportNext')).toBe(false);
	});

	it('create a new product in each of three locales with that locale id', async () => {
		const options: WorldOptions = { products: 1, collections: 1, vendors: 1, locales: ['en', 'fr', 'de'] };
		const site = await open(options);
		await run(site);
		shop().products!.push(worldProduct(1, options));

		const { counters } = await run(site);

		expect(counters).toEqual({ product: 3, collection: 0, vendor: 0 });
		expect(itemKeys(PRODUCTS)).toEqual([
			'de/product-0-de',
			'de/product-1-de',
			'en/product-0',
			'en/product-1',
			'fr/product-0-fr',
			'fr/product-1-fr'
		]);
	});
});

describe('a run that fails', () => {
	it('in its second locale keeps everything it sent, so the next run neither creates again nor loses an update', async () => {
		const site = await open();
		await run(site);
		// Two new products and a change to an existing one, then the connection drops at the write of the second
		// new product's variant in the second locale (its fourth live write: the update in each locale, then the
		// new products' variants in the second).
		shop().products!.push(worldProduct(2, SMALL), worldProduct(3, SMALL));
		const changed = shop().products![0]!;
		changed.updatedAt = new Date(Date.now() + 1).toISOString();
		changed.productType = 'Changed';
		const write = site.updateItem.bind(site);
		let writes = 0;
		vi.spyOn(site, 'updateItem').mockImplementation((...args) => {
			if (++writes === 4) world().fakes.injectFault({ host: 'webflow.localhost', times: 1, reset: true });
			return write(...args);
		});

		const failed = await run(site).catch((error: unknown) => error);

		expect(failed).toBeDefined();
		expect(failed).not.toHaveProperty('counters');
		const saved = await index(site, 'product');
		expect(Object.keys(saved ?? {}).sort()).toEqual([
			'en/product-0',
			'en/product-1',
			'en/product-2',
			'en/product-3',
			'fr/product-0-fr',
			'fr/product-1-fr',
			'fr/product-2-fr'
		]);
		expect(saved!['fr/product-0-fr']!.lastUpdated).toBe(changed.updatedAt);
		expect(await site.fileKVStore.get('forceImportNext')).toBe(false);

		vi.mocked(site.updateItem).mockRestore();
		const next = await run(site);

		// No creation lost its answer: nothing is read again from Webflow.
		expect(next.progress).toEqual(['Loading Shopify data...', 'Creating product: Product 3 FR', 'Synced!']);
		expect(errors()).not.toHaveBeenCalledWith(expect.objectContaining({ code: expect.any(String) }));
		expect(await audit(site)).toEqual({ ...SOUND, created: 12 });
	});

	it('in its rebuild leaves the indexes as they were, so a later run without rebuild creates nothing again', async () => {
		const site = await open();
		await run(site);
		const before = await index(site, 'vendor');
		world().fakes.injectFault({ method: 'GET', path: new RegExp(`/collections/${VENDORS}/items`), status: 500, body: 'oops' });

		await expect(run(site, true)).rejects.toThrow('Webflow answered with "oops" (status 500)');
		world().fakes.clearFaults();

		expect(await index(site, 'vendor')).toEqual(before);
		const next = await run(site);
		expect(next.counters).toEqual({ product: 0, collection: 0, vendor: 0 });
	});

	it('in the shop read rejects with the shop error and leaves the stored flag as it was', async () => {
		const site = await open();
		world().fakes.injectFault({ host: `${SHOP}.localhost`, times: 1, status: 200, body: { errors: [{ message: 'Throttled' }] } });

		await expect(run(site)).rejects.toEqual([{ message: 'Throttled' }]);

		expect(await site.fileKVStore.get('forceImportNext')).toBeUndefined();
		expect(webflowPosts()).toBe(0);
	});
});

describe('two runs of one site started together', () => {
	it('run one after the other: the second finds the first one items and creates nothing', async () => {
		const site = await open();
		const other = new WebflowSite(WEBFLOW_TOKEN, SITE_ID);

		const [first, second] = await Promise.all([run(site), run(other)]);

		expect(first.counters).toEqual({ product: 4, collection: 2, vendor: 2 });
		expect(second.counters).toEqual({ product: 0, collection: 0, vendor: 0 });
		expect(itemKeys(PRODUCTS)).toEqual(['en/product-0', 'en/product-1', 'fr/product-0-fr', 'fr/product-1-fr']);
	});
});
