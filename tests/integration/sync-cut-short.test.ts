// Runs cut short, against the fakes: the host killed or quit during a run, then a fresh host on the same data
// folder; and a request that Webflow never answers, given up by the host as its transfer time-out does. The next
// ordinary run must leave Webflow whole: nothing duplicated, missing, stale or unindexed.
import { describe, expect, it, vi } from 'vitest';
import { fetchCancel, fetchRequest } from '$lib/host/http';
import { RUN_MARK, SyncEndedError } from '$lib/sync/sync-site';
import { WebflowSite } from '$lib/webflow/site';
import { PRODUCTS, SITE_ID, WEBFLOW_TOKEN, worldProduct } from '../support/catalogue-world';
import { SMALL, syncSuite } from '../support/sync-suite';
import { SOUND } from '../support/webflow-audit';

// The host's request handles, so that a test can give up a transfer as the host's time-out does.
vi.mock('$lib/host/http', async (original) => {
	const actual = await original<typeof import('$lib/host/http')>();
	return { ...actual, fetchRequest: vi.fn(actual.fetchRequest) };
});
vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, attempt, world, shop, index, audit } = syncSuite();

describe('a run cut short', () => {
	const SOUND_12 = { ...SOUND, created: 12 };

	/** Two new products and a change to an existing one since the first run. */
	function shopMoves(): void {
		shop().products!.push(worldProduct(2, SMALL), worldProduct(3, SMALL));
		const changed = shop().products![0]!;
		changed.updatedAt = new Date(Date.now() + 1).toISOString();
		changed.variants![0]!.price = { amount: '55.0', currencyCode: 'EUR' };
	}

	/** Runs `step` at the start of the run's `nth` write of the kind (a creation, or a locale's live write). */
	function atWrite(site: WebflowSite, kind: 'createLocalizedItem' | 'updateItem', nth: number, step: () => unknown): void {
		const write = (site[kind] as (...args: unknown[]) => Promise<unknown>).bind(site);
		let writes = 0;
		vi.spyOn(site, kind).mockImplementation(async (...args: unknown[]) => {
			if (++writes === nth) await step();
			return write(...args);
		});
	}

	it.each(['killed', 'quit'] as const)(
		'by the app being %s: the next ordinary run on the same data leaves nothing duplicated, missing, stale or unindexed',
		async (how) => {
			const site = await open();
			await run(site);
			shopMoves();
			// The host ends once the first locale's two creations (published) and its update were answered, before the
			// second locale's writes: the new items' variants there still hold the first locale's record.
			atWrite(site, 'updateItem', 2, () => world().host.end(how));

			await attempt(site);
			await world().restartHost(how);
			const page = new WebflowSite(WEBFLOW_TOKEN, SITE_ID);
			expect(await audit(page)).toMatchObject({ duplicated: 0, missing: 2, unindexed: 4, split: 0 });

			const next = await run(page);

			expect(next.progress.slice(0, 4)).toEqual([
				'Fetching Webflow Items for collection: product',
				'Fetching Webflow Items for collection: vendor',
				'Fetching Webflow Items for collection: collection',
				'Loading Shopify data...'
			]);
			expect(next.progress.at(-1)).toBe('Synced!');
			expect(await audit(page)).toEqual(SOUND_12);

			// Later changes of the items made before the end reach Webflow.
			const later = shop().products![2]!;
			later.updatedAt = new Date(Date.now() + 1).toISOString();
			later.variants![0]!.price = { amount: '44.0', currencyCode: 'EUR' };
			expect((await run(page)).counters).toEqual({ product: 2, collection: 0, vendor: 0 });
			expect(await audit(page)).toEqual(SOUND_12);
		}
	);

	it('by a creation that Webflow made but never answered: the host gives the transfer up, the run fails keeping its indexes, and the run queued behind it goes ahead', async () => {
		const site = await open();
		await run(site);
		shopMoves();
		const productPosts = () =>
			world().fakes.requests.filter((r) => r.method === 'POST' && /^\/v2\/collections\/[^/]+\/items\/(live|bulk)$/.test(r.path) && r.path.includes(PRODUCTS)).length;
		const postsBefore = productPosts();
		atWrite(site, 'createLocalizedItem', 2, () =>
			world().fakes.injectFault({ host: 'webflow.localhost', method: 'POST', times: 1, answerLost: true })
		);

		const hung = attempt(site);
		const queued = run(new WebflowSite(WEBFLOW_TOKEN, SITE_ID));
		await vi.waitFor(() => expect(productPosts()).toBe(postsBefore + 2), { timeout: 10_000 });
		// As the host's transfer time-out does: the request fails at the host without an answer.
		await fetchCancel(await vi.mocked(fetchRequest).mock.results.at(-1)!.value);
		const { error, progress } = await hung;

		expect(error).toMatch(/cancel/);
		expect(progress.at(-1)).toMatch(/^Sync failed: .*cancel/);
		expect(Object.keys((await index(site, 'product')) ?? {})).toContain('en/product-2');

		const next = await queued;
		expect(next.progress[0]).toBe('Fetching Webflow Items for collection: product');
		expect(next.progress.at(-1)).toBe('Synced!');
		expect(await audit(site)).toEqual(SOUND_12);
	});

	it('by a sign-out: the write under way is the last, the run fails keeping its mark, and the next run repairs', async () => {
		const site = await open();
		await run(site);
		shopMoves();
		const writes = () =>
			world().fakes.requests.filter((r) => r.host === 'webflow.localhost' && r.method !== 'GET').length;
		const signedOut = new AbortController();
		let writesAtSignOut = 0;
		// Signed out while the second creation is on its way to Webflow.
		atWrite(site, 'createLocalizedItem', 2, () => {
			signedOut.abort();
			writesAtSignOut = writes();
		});

		const { error } = await attempt(site, false, signedOut.signal);

		expect(error).toBeInstanceOf(SyncEndedError);
		expect(writes()).toBe(writesAtSignOut + 1);
		expect(await site.fileKVStore.get(RUN_MARK)).toEqual(expect.any(String));
		const next = await run(new WebflowSite(WEBFLOW_TOKEN, SITE_ID));
		expect(next.progress[0]).toBe('Fetching Webflow Items for collection: product');
		expect(next.progress.at(-1)).toBe('Synced!');
		expect(await audit(site)).toEqual(SOUND_12);
	});
});
