// The common ground of the sync suites: a fresh catalogue world (the fakes and the real host commands) per test,
// runs made as a fresh page would make them, and quick looks at what Webflow and the site file hold. Call
// `syncSuite()` once at the top of a suite: it installs the hooks. The suites mock the limiter and the page pause
// themselves (vi.mock belongs in the test file).
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi, type MockInstance } from 'vitest';
import { CatalogueClient } from '../../web/lib/shop/catalogue-client';
import { syncSite } from '../../web/lib/sync/sync-site';
import type { ItemIndex } from '../../web/lib/webflow/item-index';
import { WebflowSite } from '../../web/lib/webflow/site';
import { makeTestAuthority, type TestAuthority } from '../fakes/certs';
import type { WebflowItemFixture } from '../fakes/fixture';
import { catalogueWorld, SHOP, SHOP_TOKEN, SITE_ID, WEBFLOW_TOKEN, worldSettings, type WorldOptions } from './catalogue-world';
import { auditWebflow, type Holdings } from './webflow-audit';
import { startWorld, type World } from './world';

export const SMALL: WorldOptions = { products: 2, collections: 1, vendors: 1, locales: ['en', 'fr'] };

export interface SyncSuite {
	/** Starts the world of this test and returns the site's client, its settings stored. */
	open(options?: WorldOptions): Promise<WebflowSite>;
	world(): World;
	/** One run with a new shop client, so the shop is read anew. */
	run(site: WebflowSite, force?: boolean): ReturnType<typeof runOf>;
	/** A run that is to fail (or to be ended through `signal`): its failure and its progress texts. */
	attempt(site: WebflowSite, force?: boolean, signal?: AbortSignal): Promise<{ error: unknown; progress: string[] }>;
	items(collection: string): WebflowItemFixture[];
	/** Items by "{locale}/{slug}", sorted. */
	itemKeys(collection: string): string[];
	shop(): ReturnType<World['fakes']['shop']>['fixture'];
	index(site: WebflowSite, kind: string): Promise<ItemIndex | undefined>;
	webflowPosts(): number;
	audit(site: WebflowSite): Promise<Holdings>;
	errors(): MockInstance<typeof console.error>;
	logs(): MockInstance<typeof console.log>;
}

async function runOf(site: WebflowSite, force = false) {
	const progress: string[] = [];
	const counters = await syncSite(site, new CatalogueClient(SHOP_TOKEN, SHOP), (text) => progress.push(text), force);
	return { counters, progress };
}

export function syncSuite(): SyncSuite {
	let authority: TestAuthority;
	let world: World | undefined;
	let errors: MockInstance<typeof console.error>;
	let logs: MockInstance<typeof console.log>;

	beforeAll(async () => {
		authority = await makeTestAuthority();
	});
	afterAll(() => authority?.remove());
	beforeEach(() => {
		logs = vi.spyOn(console, 'log').mockImplementation(() => {});
		errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});
	afterEach(async () => {
		vi.restoreAllMocks();
		await world?.stop();
		world = undefined;
	});

	const current = () => world ?? expect.fail('no world: call open() first');
	const items = (collection: string) => current().fakes.items(collection);
	return {
		async open(options = SMALL) {
			world = await startWorld(catalogueWorld(options), { authority, webflow: { rateLimit: 1_000_000 } });
			const site = new WebflowSite(WEBFLOW_TOKEN, SITE_ID);
			await site.fileKVStore.set('collection_settings', worldSettings());
			return site;
		},
		world: current,
		run: runOf,
		async attempt(site, force = false, signal) {
			const progress: string[] = [];
			const reader = new CatalogueClient(SHOP_TOKEN, SHOP);
			const error = await syncSite(site, reader, (text) => progress.push(text), force, signal).then(
				() => undefined,
				(failure: unknown) => failure
			);
			expect(error).toBeDefined();
			return { error, progress };
		},
		items,
		itemKeys: (collection) =>
			items(collection)
				.map((item) => `${item.cmsLocaleId.replace('cms-', '')}/${item.fieldData.slug}`)
				.sort(),
		shop: () => current().fakes.shop(SHOP).fixture,
		index: (site, kind) => site.fileKVStore.get<ItemIndex>(`webflow/${kind}`),
		webflowPosts: () =>
			current().fakes.requests.filter((r) => r.host === 'webflow.localhost' && r.method === 'POST').length,
		audit: (site) => auditWebflow(current().fakes, site),
		errors: () => errors,
		logs: () => logs
	};
}
