// Locales changed in Webflow while the app runs: the first run after the change, "Sync now" on the site page that
// was open before it or an ordinary run of an auto-sync controller made before it (both keep their site client),
// follows the locales Webflow has then, and leaves Webflow equal to the shop in each of them.
import { describe, expect, it, vi } from 'vitest';
import { WebflowSite } from '$lib/webflow/site';
import type { WebflowLocaleFixture, WebflowSiteFixture } from '../fakes/fixture';
import { addLocale, makePrimary, removeLocale } from '../fakes/webflow-locales';
import { SITE_ID, WEBFLOW_TOKEN, type WorldOptions } from '../support/catalogue-world';
import { convergence } from '../support/convergence';
import { SMALL } from '../support/sync-suite';
import { SOUND } from '../support/webflow-audit';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, world, shop, index, audit, writes, addProduct, changePrice } = convergence();

/** A shop in English, French and German; the site has the German locale only where a row gives it. */
const THREE: WorldOptions = { ...SMALL, locales: ['en', 'fr', 'de'] };

const webflowSite = (): WebflowSiteFixture => world().fakes.fixture.webflow.sites.find((site) => site.id === SITE_ID)!;
const siteReads = () => world().fakes.requests.filter((r) => r.path === `/v2/sites/${SITE_ID}`).length;
const keys = async (site: WebflowSite) => Object.keys((await index(site, 'product')) ?? {}).sort();

/** The German locale, taken out of the site before its first run. */
let german: WebflowLocaleFixture;

interface LocaleRow {
	name: string;
	world?: WorldOptions;
	/** Changes Webflow's locales (and the shop) after a first sound run. */
	change(): void | Promise<void>;
	/** Items in Webflow after the run that follows the change. */
	created: number;
	/** The product index's keys after that run. */
	productKeys: string[];
}

const rows: LocaleRow[] = [
	{
		name: 'a locale added (existing items get an unpublished variant in it)',
		world: THREE,
		change: () => addLocale(webflowSite(), german),
		created: 12,
		productKeys: ['de/product-0-de', 'de/product-1-de', 'en/product-0', 'en/product-1', 'fr/product-0-fr', 'fr/product-1-fr']
	},
	{
		name: 'a locale removed, and a price changed',
		change() {
			removeLocale(webflowSite(), 'cms-fr');
			changePrice(shop().products![0]!, '91.0');
		},
		created: 4,
		productKeys: ['en/product-0', 'en/product-1']
	},
	{
		name: 'a locale removed, synced by a new client, then added again',
		async change() {
			const french = removeLocale(webflowSite(), 'cms-fr');
			await run(new WebflowSite(WEBFLOW_TOKEN, SITE_ID));
			// A locale added again is a new locale of the site, with the same tag.
			addLocale(webflowSite(), { ...french, id: 'locale-fr-again', cmsLocaleId: 'cms-fr-again' });
		},
		created: 8,
		productKeys: ['en/product-0', 'en/product-1', 'fr/product-0-fr', 'fr/product-1-fr']
	},
	{
		name: 'the primary locale swapped with the secondary, and a product added',
		change() {
			makePrimary(webflowSite(), 'cms-fr');
			addProduct(2);
		},
		created: 10,
		productKeys: ['en/product-0', 'en/product-1', 'en/product-2', 'fr/product-0-fr', 'fr/product-1-fr', 'fr/product-2-fr']
	},
	{
		name: "the primary locale's language changed",
		world: THREE,
		change() {
			webflowSite().locales.primary.tag = 'de';
		},
		created: 8,
		productKeys: ['de/product-0-de', 'de/product-1-de', 'fr/product-0-fr', 'fr/product-1-fr']
	}
];

describe.each([
	{ how: '"Sync now" on the page open before the change', force: true },
	{ how: 'an ordinary run of a controller made before the change', force: false }
])('$how', ({ force }) => {
	it.each(rows)('follows $name', async (row) => {
		const site = await open(row.world);
		if (row.world === THREE) german = removeLocale(webflowSite(), 'cms-de');
		await run(site);
		await row.change();

		const reads = siteReads();
		const { progress } = await run(site, force);

		expect(progress.at(-1)).toBe('Synced!');
		expect(await audit(site)).toEqual({ ...SOUND, created: row.created });
		expect(await keys(site)).toEqual(row.productKeys);
		// The locales are read once a run.
		expect(siteReads() - reads).toBe(1);

		// Nothing changed since: the next run writes nothing.
		const sent = writes();
		await run(site);
		expect(writes() - sent).toBe(0);
		expect(await audit(site)).toEqual({ ...SOUND, created: row.created });
	});
});
