// Convergence, against the fakes: after any one fault or event, at most the next ordinary run (no "Sync now")
// leaves Webflow equal to the shop in every locale: no item duplicated, missing, stale or unindexed, every record
// one item with a variant per locale, every product linked to its vendor and collections. Each row audits what
// Webflow holds after the affected run and after the next ordinary one.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { failureReason } from '$lib/sync/refusals';
import { syncSite } from '$lib/sync/sync-site';
import type { WebflowSite } from '$lib/webflow/site';
import { COLLECTIONS, PRODUCTS, SHOP, SHOP_TOKEN, VENDORS, WEBFLOW_TOKEN, worldCollection, worldProduct } from '../support/catalogue-world';
import type { WorldOptions } from '../support/catalogue-world';
import { SMALL, syncSuite } from '../support/sync-suite';
import type { ItemIndex } from '$lib/webflow/item-index';
import { SOUND, type Holdings } from '../support/webflow-audit';
import { localized, type WebflowItemFixture } from '../fakes/fixture';

// The data folder can be made full: every write of a file then fails as the host's does.
const disk = vi.hoisted(() => ({ full: false }));
vi.mock('$lib/host/fs', async (original) => {
	const actual = await original<typeof import('$lib/host/fs')>();
	return {
		...actual,
		writeTextFile: (...args: Parameters<typeof actual.writeTextFile>) =>
			disk.full ? Promise.reject(new Error('No space left on device (os error 28)')) : actual.writeTextFile(...args)
	};
});
vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, world, items, shop, audit } = syncSuite();

const LANGUAGES = ['EN', 'FR'];
const creations = (collection: string) => new RegExp(`^/v2/collections/${collection}/items/(live|bulk)$`);
const productWrite = new RegExp(`^/v2/collections/${PRODUCTS}/items`);
const productCreation = creations(PRODUCTS);
const later = (minutes = 1) => new Date(Date.now() + minutes * 60_000).toISOString();

/** Webflow's writes (POST and PATCH) recorded so far. */
const writes = () =>
	world().fakes.requests.filter((r) => r.host === 'webflow.localhost' && (r.method === 'POST' || r.method === 'PATCH'))
		.length;

/** A new product of the shop, with the given vendor and collections. */
function addProduct(n: number, change: { vendor?: string; collections?: string[] } = {}) {
	const product = { ...worldProduct(n, SMALL), ...change, updatedAt: later(-1) };
	shop().products!.push(product);
	return product;
}

function changePrice(product: ReturnType<typeof addProduct>, amount: string, updatedAt = later()) {
	product.variants![0]!.price = { amount, currencyCode: 'EUR' };
	product.updatedAt = updatedAt;
}

interface Row {
	name: string;
	/** The world of the row, when it is not the small one. */
	world?: WorldOptions;
	/** Changes the shop or Webflow, or sets a fault up, after a first sound run. */
	event(site: WebflowSite): void | Promise<void>;
	/** Done while the affected run is under way. */
	during?(): Promise<void>;
	/** The affected run, when it is not one ordinary run with a fresh shop client; resolves with its failure. */
	affected?(site: WebflowSite): Promise<unknown>;
	/** The affected run is "Sync now". */
	force?: boolean;
	/** How the affected run ends: its failure, or undefined when it completes. */
	fails?: RegExp;
	/** What Webflow holds after the affected run (never a duplicate or a split item). */
	after?: Partial<Holdings>;
	/** What lasts after the next ordinary run, beyond a sound Webflow. */
	lasting?: Partial<Holdings>;
	/** The writes the next ordinary run may send at most. */
	nextWrites?: number;
}

const serverErrors = [
	{ status: 500, body: { code: 'internal_error', message: 'Internal Server Error' }, text: /"Internal Server Error" \(status 500\)/ },
	{ status: 504, body: { message: 'Gateway Timeout' }, text: /"Gateway Timeout" \(status 504\)/ },
	{ status: 502, body: '<html><body><h1>502 Bad Gateway</h1></body></html>', text: /"<html>.*" \(status 502\)/ }
];

const SERVER_ERROR = serverErrors[0]!;
const publication = (collection: string) => `/v2/collections/${collection}/items/publish`;

/** Makes one variant of the first item of the collection in the locale look as Webflow shows it after `change`. */
function touchVariant(collection: string, locale: string, change: (item: WebflowItemFixture) => void) {
	return () => {
		const variant = items(collection).find((item) => item.cmsLocaleId === `cms-${locale}`)!;
		change(variant);
	};
}

/** Lets the held creation of the first row be answered. */
let releaseCreation = (): void => {};

const rows: Row[] = [
	{
		name: 'a shop edit while the run that creates the product is under way',
		event() {
			addProduct(2);
			// The creation's answer is held until the edit has been made.
			const held = new Promise<void>((release) => (releaseCreation = release));
			world().fakes.injectFault({ method: 'POST', path: creations(PRODUCTS), times: 1, until: held });
		},
		async during() {
			const seen = () => world().fakes.requests.filter((r) => r.method === 'POST' && productCreation.test(r.path)).length;
			const before = seen();
			await vi.waitFor(() => expect(seen()).toBe(before + 1), { timeout: 60_000, interval: 5 });
			changePrice(shop().products![2]!, '99.0', new Date().toISOString());
			releaseCreation();
		}
	},
	{
		name: "a product refused once, edited, then created from auto-sync's 15-minute list of the shop",
		event() {
			addProduct(2);
			world().fakes.injectFault({ method: 'POST', path: productCreation, times: 1, status: 400, body: { code: 'validation_error', message: 'Validation Error' } });
		},
		async affected(site) {
			// One client for both runs, as an auto-sync controller keeps: the second run reads its list from memory.
			const reader = new CatalogueClient(SHOP_TOKEN, SHOP);
			await expect(syncSite(site, reader, () => {})).rejects.toThrow(/^Webflow refused 1 write/);
			// Edited a few seconds before the second run, as happens between two checks.
			changePrice(shop().products![2]!, '77.0', new Date(Date.now() - 5_000).toISOString());
			return syncSite(site, reader, () => {}).then(() => undefined);
		},
		// What the list in memory held was sent; the edit is sent once the shop is read again.
		after: { stale: 2 }
	},
	{
		name: 'a shop change pending when an editor touches the item and "Sync now" is pressed',
		event() {
			changePrice(shop().products![0]!, '88.0');
			for (const item of items(PRODUCTS)) item.lastUpdated = later(5);
		},
		force: true,
		after: SOUND
	},
	{
		name: 'the creation of a new vendor refused',
		event() {
			addProduct(2, { vendor: 'Vendor New' });
			world().fakes.injectFault({ method: 'POST', path: creations(VENDORS), times: 1, status: 400, body: { code: 'validation_error', message: 'Validation Error' } });
		},
		fails: /^Webflow refused 1 write; the first: Validation Error$/,
		after: { duplicated: 0, split: 0 }
	},
	{
		name: 'the creation of a new collection refused',
		event() {
			shop().collections!.push({ ...worldCollection(7, LANGUAGES), updatedAt: later(-1) });
			addProduct(2, { collections: ['gid://shopify/Collection/7'] });
			world().fakes.injectFault({ method: 'POST', path: creations(COLLECTIONS), times: 1, status: 400, body: { code: 'validation_error', message: 'Validation Error' } });
		},
		fails: /^Webflow refused 1 write; the first: Validation Error$/,
		after: { duplicated: 0, split: 0 }
	},
	...serverErrors.map(
		({ status, body, text }): Row => ({
			name: `a ${status} answer to a creation that Webflow carried out`,
			event() {
				addProduct(2);
				world().fakes.injectFault({ method: 'POST', path: creations(PRODUCTS), times: 1, afterWrite: true, status, body });
			},
			fails: text,
			after: { duplicated: 0 }
		})
	),
	...serverErrors.slice(0, 2).map(
		({ status, body, text }): Row => ({
			name: `a ${status} answer to the creation of a product with a new vendor, before the vendor's other locale is written`,
			event() {
				addProduct(2, { vendor: 'Vendor New' });
				world().fakes.injectFault({ method: 'POST', path: productCreation, times: 1, status, body });
			},
			fails: text
		})
	),
	{
		name: "a 500 answer to the publication of a new vendor",
		event() {
			addProduct(2, { vendor: 'Vendor New' });
			world().fakes.injectFault({ method: 'POST', path: publication(VENDORS), times: 1, status: 500, body: SERVER_ERROR.body });
		},
		fails: SERVER_ERROR.text
	},
	{
		name: "a publication that leaves the new vendor out (202, named in its errors)",
		event() {
			addProduct(2, { vendor: 'Vendor New' });
			world().fakes.injectFault({ method: 'POST', path: publication(VENDORS), times: 1, status: 202, body: { publishedItemIds: [], errors: ['The item could not be published'] } });
		},
		fails: /^Webflow refused 1 write; the first: .*could not be published/
	},
	...[
		{ what: 'a vendor variant never published', collection: VENDORS, locale: 'fr', change: (item: WebflowItemFixture) => void (item.lastPublished = null) },
		{ what: 'a product variant made a draft', collection: PRODUCTS, locale: 'en', change: (item: WebflowItemFixture) => void (item.isDraft = true) },
		{
			what: 'a collection variant changed since its publication',
			collection: COLLECTIONS,
			locale: 'fr',
			change: (item: WebflowItemFixture) => {
				item.fieldData = { ...item.fieldData, name: 'Edited in Webflow' };
				item.lastUpdated = later(5);
			}
		}
	].map(
		({ what, collection, locale, change }): Row => ({
			name: `${what} in Webflow, then "Sync now"`,
			event: touchVariant(collection, locale, change),
			force: true,
			after: SOUND
		})
	),
	{
		name: '"Sync now" while an editor deletes 20 items in Webflow between the pages of the listing',
		// 120 product variants: two pages of the listing.
		world: { ...SMALL, products: 60 },
		event(site) {
			const read = site._getCollectionItems.bind(site);
			let deleted = false;
			vi.spyOn(site, '_getCollectionItems').mockImplementation(async (collectionId, offset) => {
				const page = await read(collectionId, offset);
				if (collectionId === PRODUCTS && !deleted) {
					deleted = true;
					// Both variants of the first ten products: the rest move up by 20.
					items(PRODUCTS).splice(0, 20);
				}
				return page;
			});
		},
		force: true,
		after: SOUND
	},
	{
		name: 'a creation refused because an item that the index lacks holds its slug',
		async event(site) {
			const index = (await site.fileKVStore.get<ItemIndex>(`webflow/product`))!;
			delete index['en/product-1'];
			delete index['fr/product-1-fr'];
			await site.fileKVStore.set('webflow/product', index);
		},
		fails: /^Webflow refused 1 write; the first: Validation Error \(Unique value is already in database: 'product-1'\)$/,
		after: { unindexed: 2 }
	},
	{
		name: 'a handle taken over by the product listed before its own',
		event() {
			const [first, second] = shop().products!;
			second!.handle = localized({ EN: 'product-1-old', FR: 'product-1-old-fr' });
			first!.handle = localized({ EN: 'product-1', FR: 'product-1-fr' });
			first!.updatedAt = second!.updatedAt = later();
			const sent = world().fakes.requests.length;
			lifts.push(() => {
				// Each product wrote only its own item, once per locale.
				const written = world().fakes.requests.slice(sent).filter((r) => r.method === 'PATCH' && productWrite.test(r.path));
				const variants = written.map((r) => `${r.path.split('/')[5]} ${(JSON.parse(r.body) as { cmsLocaleId: string }).cmsLocaleId}`);
				expect(new Set(variants).size).toBe(variants.length);
				for (const r of written) {
					const item = items(PRODUCTS).find((candidate) => candidate.id === r.path.split('/')[5])!;
					expect(item.fieldData['shopify-id']).toBe((JSON.parse(r.body) as { fieldData: Record<string, unknown> }).fieldData['shopify-id']);
				}
			});
		},
		after: SOUND
	},
	{
		// Shopify leaves a product's date as it was when it joins or leaves a collection.
		name: 'a product moved to a new collection, its own date unchanged',
		event() {
			shop().collections!.push({ ...worldCollection(7, LANGUAGES), updatedAt: later(-1) });
			shop().products![0]!.collections = ['gid://shopify/Collection/7'];
		},
		after: SOUND
	},
	{
		name: 'a product that leaves every collection',
		event() {
			const product = shop().products![0]!;
			product.collections = [];
			product.updatedAt = later();
		},
		after: SOUND
	},
	{
		name: 'a product whose vendor is removed',
		event() {
			const product = shop().products![0]!;
			product.vendor = '';
			product.updatedAt = later();
		},
		after: SOUND
	},
	{
		name: 'entries of an earlier version, without the links they were written with',
		async event(site) {
			const index = (await site.fileKVStore.get<ItemIndex>('webflow/product'))!;
			for (const entry of Object.values(index)) delete (entry as { links?: unknown }).links;
			await site.fileKVStore.set('webflow/product', index);
			const sent = writes();
			// Nothing changed in the shop: nothing is written.
			lifts.push(() => expect(writes() - sent).toBe(0));
		},
		after: SOUND,
		nextWrites: 0
	},
	{
		name: 'a full data folder from the start of the run',
		event() {
			addProduct(2);
			disk.full = true;
			const sent = writes();
			lifts.push(() => {
				disk.full = false;
				// The run's mark could not be saved: nothing was written.
				expect(writes() - sent).toBe(0);
			});
		},
		fails: /^The site file could not be saved: No space left on device/
	},
	{
		name: 'a data folder that fills up during the run',
		event(site) {
			addProduct(2);
			const create = site.createLocalizedItem.bind(site);
			vi.spyOn(site, 'createLocalizedItem').mockImplementationOnce((...args) => {
				disk.full = true;
				return create(...args);
			});
			lifts.push(() => (disk.full = false));
		},
		fails: /^The site file could not be saved: No space left on device/,
		after: { duplicated: 0, unindexed: 2 }
	},
	{
		name: 'a re-import meeting a vendor whose name gives no slug (refused on every run)',
		async event(site) {
			addProduct(2, { vendor: '&' });
			// As after the site's collections were chosen again.
			await site.fileKVStore.set('forceImportNext', true);
		},
		fails: /^Webflow refused 1 write; the first: Validation Error \(.*slug.*\)$/,
		after: { duplicated: 0, missing: 2 },
		// Reported on every run, costing only its own write, never a re-import.
		lasting: { missing: 2 },
		nextWrites: 1
	},
	{
		name: 'a slug edited in Webflow, then "Sync now"',
		event() {
			const item = items(PRODUCTS).find((candidate) => candidate.fieldData.slug === 'product-0')!;
			item.fieldData = { ...item.fieldData, slug: 'edited-in-webflow' };
		},
		force: true,
		after: { duplicated: 0, created: 8 }
	},
	{
		name: 'an item deleted in Webflow, then changed in the shop',
		event() {
			const products = items(PRODUCTS);
			const gone = products.find((candidate) => candidate.fieldData.slug === 'product-0')!.id;
			products.splice(0, products.length, ...products.filter((item) => item.id !== gone && item.fieldData['shopify-id'] !== 'gid://shopify/Product/0'));
			changePrice(shop().products![0]!, '55.0');
		},
		after: SOUND
	},
	{
		name: 'a Retry-After of a day',
		event() {
			changePrice(shop().products![0]!, '44.0');
			world().fakes.injectFault({ method: 'PATCH', path: productWrite, times: 1, status: 429, headers: { 'retry-after': '86400' }, body: { code: 'too_many_requests', message: 'Too many requests' } });
		},
		fails: /^Webflow asks to wait 86400 s before the next request \(status 429\)/,
		after: { stale: 2 }
	},
	{
		name: 'a 502 page before the write',
		event() {
			changePrice(shop().products![0]!, '33.0');
			world().fakes.injectFault({ method: 'PATCH', path: productWrite, times: 1, status: 502, body: '<html><head><title>502 Bad Gateway</title></head></html>' });
		},
		fails: /^Webflow answered with "<html>.*" \(status 502\)$/,
		after: { stale: 2 }
	},
	{
		name: 'a malformed answer',
		event() {
			changePrice(shop().products![0]!, '22.0');
			world().fakes.injectFault({ method: 'PATCH', path: productWrite, times: 1, malformed: true });
		},
		fails: /^Webflow answered with "\{"truncated":" \(status 200\)$/
	},
	{
		name: 'a site token without cms:write',
		async event() {
			changePrice(shop().products![0]!, '11.0');
			changePrice(shop().products![1]!, '12.0');
			const token = world().fakes.fixture.webflow.tokens[WEBFLOW_TOKEN]!;
			const scopes = token.scopes;
			token.scopes = scopes.filter((scope) => scope !== 'cms:write');
			const sent = writes();
			lifts.push(() => {
				// The first refusal for want of a scope ends the run.
				expect(writes() - sent).toBe(1);
				token.scopes = scopes;
			});
		},
		fails: /^Webflow refused 1 write; the first: .*missing the following scopes - cms:write$/,
		after: { stale: 4 }
	}
];

/** Done once the affected run has ended, before the next one. */
const lifts: (() => void)[] = [];

afterEach(() => {
	disk.full = false;
});

describe('a sync converges', () => {
	it('keeps one item per record, with a variant per locale, on a localized site', async () => {
		const site = await open();
		await run(site);

		expect(await audit(site)).toMatchObject({ ...SOUND, created: 8 });
		const requests = world().fakes.requests.filter((r) => r.method === 'POST' && /\/items\/(live|bulk)$/.test(r.path));
		expect(requests.every((r) => r.path.endsWith('/bulk'))).toBe(true);
		// Each new item published in every locale before its other locale is written live (Webflow refuses a live
		// write of a variant that was never published).
		const published = world().fakes.requests.filter((r) => r.path.endsWith('/items/publish'));
		expect(published.flatMap((r) => (JSON.parse(r.body) as { items: { cmsLocaleIds: string[] }[] }).items.map((item) => item.cmsLocaleIds))).toEqual(
			Array.from({ length: 4 }, () => ['cms-en', 'cms-fr'])
		);
	});

	it.each(rows)('after $name', async (row) => {
		const site = await open(row.world);
		await run(site);
		lifts.splice(0);
		await row.event(site);

		const affected = row.affected ? row.affected(site) : attemptOrRun(site, row.force ?? false);
		await row.during?.();
		const error = await affected;
		for (const lift of lifts) lift();
		world().fakes.clearFaults();
		if (row.fails) expect(failureReason(error)).toMatch(row.fails);
		else expect(error).toBeUndefined();
		expect(await audit(site)).toMatchObject({ duplicated: 0, split: 0, ...row.after });

		const sent = writes();
		await attemptOrRun(site, false);
		expect(await audit(site)).toMatchObject({ ...SOUND, ...row.lasting });
		if (row.nextWrites !== undefined) expect(writes() - sent).toBeLessThanOrEqual(row.nextWrites);
	});
});

/** A run whose failure is returned; undefined when it completes. */
async function attemptOrRun(site: WebflowSite, force: boolean): Promise<unknown> {
	return run(site, force).then(
		() => undefined,
		(error: unknown) => error ?? new Error('failed without a reason')
	);
}
