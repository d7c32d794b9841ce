// "Sync now" of a real-sized shop through the real window: 1,020 products, 40 collections and 25 vendors in two
// languages, read whole from the shop (product pages of 250) and from Webflow (the three collections' listings, both
// locales, pages of 100), with WebKit's own allocator. Webflow already holds the catalogue as an earlier run left
// it (and the site file its item indexes), so that the run's writes stay few: 20 products changed since, and 20 new
// ones.
// The run must end "Synced!" with the host alive and Webflow holding the shop.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoFixture, siteMetaobject, tokenMetaobject, type Fixture, type Localized, type WebflowItemFixture } from '../fakes/fixture';
import type { ItemIndex } from '../../web/lib/webflow/item-index';
import { startFakes, type Fakes } from '../fakes/server';
import {
	catalogueWorld,
	COLLECTIONS,
	PRODUCTS,
	SHOP,
	SHOP_TOKEN,
	shopTime,
	SITE_ID,
	VENDORS,
	WEBFLOW_TOKEN,
	worldSettings,
	type WorldOptions
} from '../support/catalogue-world';
import { launchApp, type App } from './harness';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { clickText, openSite, signIn, waitForPath, waitForText, watchLoader, writeStores } from './support/pages';
import { ACCOUNT } from './support/sites-world';

const OPTIONS: Required<WorldOptions> = { products: 1020, collections: 40, vendors: 25, locales: ['en', 'fr'] };
const SITE_NAME = 'World Site';
/** Products 0-19 changed in the shop since the last run; products 1000-1019 are new. */
const CHANGED = 20;
const KNOWN = 1000;
const LOCALES = OPTIONS.locales.map((tag) => ({ tag, cmsLocaleId: `cms-${tag}`, language: tag.toUpperCase() }));
const SYNCED = '2024-03-01T12:00:00.000Z';
const RUN_MS = 900_000;

const textIn = (value: string | Localized, language: string) => (typeof value === 'string' ? value : value.$lang[language]!);

interface Record_ {
	id: string;
	name: string | Localized;
	handle: string | Localized;
	/** The shop time of the record as last sent; vendors have none. */
	updatedAt?: string;
}

/** Items of one record in every locale, as an earlier run left them: one item id, a live variant per locale. */
function heldItems(kind: string, record: Record_, n: number): WebflowItemFixture[] {
	return LOCALES.map(({ cmsLocaleId, language }) => ({
		id: `held-${kind}-${n}`,
		cmsLocaleId,
		fieldData: { name: textIn(record.name, language), slug: textIn(record.handle, language), 'shopify-id': record.id },
		createdOn: SYNCED,
		lastUpdated: SYNCED,
		lastPublished: SYNCED,
		isDraft: false,
		isArchived: false
	}));
}

/** The site file's index entries of those items: the shop time each was last sent with, keyed "{tag}/{slug}". */
function heldEntries(kind: string, record: Record_, n: number): ItemIndex {
	return Object.fromEntries(
		LOCALES.map(({ tag, language }) => [
			`${tag}/${textIn(record.handle, language)}`,
			{
				id: `held-${kind}-${n}`,
				lastUpdated: record.updatedAt ?? SYNCED,
				...(record.id ? { shopify_id: record.id.split('/').pop()! } : {})
			}
		])
	);
}

/** The shop and Webflow, and the site file an earlier run left. */
function largeShopWorld(): { fixture: Fixture; siteFile: object } {
	const world = catalogueWorld(OPTIONS);
	const fixture = demoFixture();
	const shop = world.shops[SHOP]!;
	fixture.shops[SHOP] = shop;
	Object.assign(fixture.webflow.tokens, world.webflow.tokens);
	const site = world.webflow.sites[0]!;
	fixture.webflow.sites.push(site);

	const account = fixture.shops['kestrova-app']!;
	const siteId = 'gid://shopify/Metaobject/150';
	account.metaobjects!.push(
		siteMetaobject(siteId, { project_id: SITE_ID, shopify_domain: SHOP, shopify_token: SHOP_TOKEN, name: SITE_NAME, plan: 'pro' }),
		tokenMetaobject(SITE_ID, WEBFLOW_TOKEN, 50)
	);
	const sites = account.customers![0]!.metafields![0]!;
	sites.value = JSON.stringify([...JSON.parse(sites.value as string), siteId]);

	const items = (id: string) => site.collections.find((c) => c.id === id)!.items!;
	const indexes: Record<string, ItemIndex> = { 'webflow/product': {}, 'webflow/vendor': {}, 'webflow/collection': {} };
	const hold = (kind: string, collection: string, record: Record_, n: number) => {
		items(collection).push(...heldItems(kind, record, n));
		Object.assign(indexes[`webflow/${kind}`]!, heldEntries(kind, record, n));
	};
	shop.collections!.forEach((c, n) => hold('collection', COLLECTIONS, { ...c, name: c.title }, n));
	for (let n = 0; n < OPTIONS.vendors; n++) hold('vendor', VENDORS, { id: '', name: `Vendor ${n}`, handle: `vendor-${n}` }, n);
	shop.products!.slice(0, KNOWN).forEach((p, n) => hold('product', PRODUCTS, { ...p, name: p.title }, n));
	for (const product of shop.products!.slice(0, CHANGED)) {
		product.title = { $lang: Object.fromEntries(Object.entries((product.title as Localized).$lang).map(([l, t]) => [l, `${t} (new)`])) };
		product.updatedAt = shopTime(180);
	}
	return { fixture, siteFile: { collection_settings: worldSettings(), forceImportNext: false, ...indexes } };
}

requireFakesBuild();

describe('"Sync now" of a shop of a thousand products in two languages', () => {
	let bus: KeyringBus;
	let fakes: Fakes;
	let app: App;
	let world: Fixture;

	beforeAll(async () => {
		const made = largeShopWorld();
		world = made.fixture;
		[bus, fakes] = await Promise.all([startKeyringBus(), startFakes({ fixture: world, port: FAKES_PORT })]);
		app = await launchApp({ ...bus.env, SSL_CERT_FILE: fakes.caFile });
		await writeStores(app.home, { [`webflow/${SITE_ID}.json`]: made.siteFile });
	});

	afterAll(async () => {
		await app?.stop();
		await fakes?.close();
		await bus?.stop();
	});

	it('reads the whole shop and Webflow, writes what changed, and Webflow holds the shop', async () => {
		const browser = app.browser;
		await waitForPath(browser, '/login');
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await waitForPath(browser, '/app');
		await openSite(browser, SITE_NAME);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		await clickText(browser, 'Sync now');
		// Only a hang ends the wait: the run's writes are paced by the request limiter, and Webflow's fake answers
		// the listings and writes beyond its rate with 429 and a wait of up to a minute.
		const shown = await watchLoader(browser, (seen) => seen.some((t) => t === 'SYNCED!' || t.startsWith('SYNC FAILED')), RUN_MS);
		expect(shown.at(-1)).toBe('SYNCED!');
		expect(await browser.execute(() => window.__KESTROVA__!.invoke('plugin:app|version'))).toBe('0.0.5');

		// Every product, collection and vendor of the shop: one live item in each locale, named and slugged as the
		// shop has it now.
		const shop = world.shops[SHOP]!;
		const expected = (records: Record_[]) =>
			LOCALES.flatMap(({ cmsLocaleId, language }) =>
				records.map((r) => `${cmsLocaleId} ${textIn(r.handle, language)} ${textIn(r.name, language)}`)
			).sort();
		const held = (collection: string) =>
			fakes
				.items(collection)
				.map((item) => `${item.cmsLocaleId} ${item.fieldData.slug} ${item.fieldData.name}`)
				.sort();
		expect(held(PRODUCTS)).toEqual(expected(shop.products!.map((p) => ({ ...p, name: p.title }))));
		expect(held(COLLECTIONS)).toEqual(expected(shop.collections!.map((c) => ({ ...c, name: c.title }))));
		expect(held(VENDORS)).toEqual(
			expected(Array.from({ length: OPTIONS.vendors }, (_, n) => ({ id: '', name: `Vendor ${n}`, handle: `vendor-${n}` })))
		);
		const notLive = [PRODUCTS, COLLECTIONS, VENDORS].flatMap((c) => fakes.items(c)).filter((i) => i.isDraft || !i.lastPublished);
		expect(notLive).toEqual([]);
	}, RUN_MS + 60_000);
});
