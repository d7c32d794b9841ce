// Writes that Webflow refuses, against the fakes: a run counts only what Webflow accepted, goes on with the other
// records, ends as a failure that names the refusals, and the next run sends every refused write again. Each case
// ends with what Webflow holds, held against the shop.
import { describe, expect, it, vi } from 'vitest';
import type { SyncCounters } from '$lib/sync/counters';
import { RefusedWritesError } from '$lib/sync/refusals';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import type { WebflowSite } from '$lib/webflow/site';
import { getCachedWebflowSite, saveSiteToken } from '$lib/webflow/tokens';
import { PRODUCTS, VENDORS, WEBFLOW_TOKEN } from '../support/catalogue-world';
import { SMALL, syncSuite } from '../support/sync-suite';
import { SOUND, type Holdings } from '../support/webflow-audit';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, attempt, world, items, shop, index, audit, errors } = syncSuite();

/** Changes the first `count` products of the shop (a later time and another price). */
function changeProducts(count: number): void {
	for (const product of shop().products!.slice(0, count)) {
		product.updatedAt = new Date(Date.now() + 60_000).toISOString();
		product.variants![0]!.price = { amount: '77.0', currencyCode: 'EUR' };
	}
}

describe('writes that Webflow refuses', () => {
	const refused = { code: 'validation_error', message: 'Validation Error' };
	const productWrites = new RegExp(`/collections/${PRODUCTS}/items/[^/]+/live$`);
	const vendorCreations = new RegExp(`^/v2/collections/${VENDORS}/items/(live|bulk)$`);

	interface RefusalCase {
		name: string;
		/** Whether a first run completes before the fault. */
		synced: boolean;
		/** Sets the fault up and returns what lifts it. */
		fault(site: WebflowSite): Promise<() => void>;
		refused: number;
		first: RegExp;
		/** The writes that Webflow accepted during the faulty run. */
		accepted: SyncCounters;
		/** What Webflow holds after it. */
		after: Partial<Holdings>;
		/** What the next run, with the fault lifted, writes. */
		resent: SyncCounters;
		/** Whether the refusal ends the run at once, leaving the stored flag as it was. */
		stops?: boolean;
	}

	const cases: RefusalCase[] = [
		{
			name: 'a creation refused once',
			synced: false,
			async fault() {
				world().fakes.injectFault({ method: 'POST', path: vendorCreations, times: 1, status: 400, body: refused });
				return () => {};
			},
			refused: 1,
			first: /^Validation Error$/,
			// The vendor's variant in the second locale waits for its item.
			accepted: { product: 4, collection: 2, vendor: 0 },
			after: { created: 6, missing: 2, unindexed: 0 },
			// The vendor, and the products written without it.
			resent: { product: 4, collection: 0, vendor: 2 }
		},
		{
			name: 'an update refused once',
			synced: true,
			async fault() {
				changeProducts(1);
				world().fakes.injectFault({ method: 'PATCH', path: productWrites, times: 1, status: 400, body: refused });
				return () => {};
			},
			refused: 1,
			first: /^Validation Error$/,
			accepted: { product: 1, collection: 0, vendor: 0 },
			after: { stale: 1, unindexed: 0 },
			resent: { product: 1, collection: 0, vendor: 0 }
		},
		{
			name: 'the schema changed between runs (a mapped field removed, a required one added, the price made text)',
			synced: true,
			async fault() {
				changeProducts(2);
				const collection = world().fakes.fixture.webflow.sites[0]!.collections.find((c) => c.id === PRODUCTS)!;
				const fields = collection.fields;
				collection.fields = [
					...fields
						.filter((field) => field.slug !== 'seo-title')
						.map((field) => (field.slug === 'price' ? { ...field, type: 'PlainText' } : field)),
					{ id: 'f-sku', slug: 'sku', displayName: 'SKU', type: 'PlainText', isRequired: true }
				];
				return () => void (collection.fields = fields);
			},
			refused: 4,
			first: /^Validation Error \(.*seo-title.*\)$/,
			accepted: { product: 0, collection: 0, vendor: 0 },
			after: { stale: 4, unindexed: 0 },
			resent: { product: 4, collection: 0, vendor: 0 }
		},
		{
			name: 'a site token without cms:write',
			synced: false,
			async fault() {
				const token = world().fakes.fixture.webflow.tokens[WEBFLOW_TOKEN]!;
				const scopes = token.scopes;
				token.scopes = scopes.filter((scope) => scope !== 'cms:write');
				return () => void (token.scopes = scopes);
			},
			// The first refusal for want of a scope ends the run.
			refused: 1,
			first: /missing the following scopes - cms:write/,
			accepted: { product: 0, collection: 0, vendor: 0 },
			after: { created: 0, missing: 8 },
			resent: { product: 4, collection: 2, vendor: 2 },
			stops: true
		},
		{
			name: 'a re-import with one update refused',
			synced: true,
			async fault(site) {
				// A change Webflow's own dates cannot show: only the re-import sends it.
				shop().products![0]!.variants![0]!.price = { amount: '66.0', currencyCode: 'EUR' };
				await site.fileKVStore.set('forceImportNext', true);
				world().fakes.injectFault({ method: 'PATCH', path: productWrites, times: 1, status: 400, body: refused });
				return () => {};
			},
			refused: 1,
			first: /^Validation Error$/,
			accepted: { product: 3, collection: 2, vendor: 0 },
			after: { stale: 1, unindexed: 0 },
			// Only the refused update: the refusal does not keep the re-import going.
			resent: { product: 1, collection: 0, vendor: 0 }
		}
	];

	it.each(cases)('$name: counts only accepted writes, fails naming the refusals, and the next run sends them again', async (fault) => {
		const site = await open();
		if (fault.synced) await run(site);
		const lift = await fault.fault(site);
		const flag = await site.fileKVStore.get('forceImportNext');

		const { error, progress } = await attempt(site);

		expect(error).toBeInstanceOf(RefusedWritesError);
		const refusal = error as RefusedWritesError;
		expect(refusal.message).toMatch(new RegExp(`^Webflow refused ${fault.refused} writes?; the first: `));
		expect(refusal.first).toMatch(fault.first);
		expect(refusal.counters).toEqual(fault.accepted);
		expect(progress.at(-1)).toBe(`Sync failed: ${refusal.message}`);
		expect(await site.fileKVStore.get('forceImportNext')).toBe(fault.stops ? flag : false);
		expect(await audit(site)).toMatchObject(fault.after);

		lift();
		const next = await run(site);

		expect(next.counters).toEqual(fault.resent);
		expect(next.progress.at(-1)).toBe('Synced!');
		expect(await audit(site)).toEqual({ ...SOUND, created: 8 });
		expect(await site.fileKVStore.get('forceImportNext')).toBe(false);
	});

	it('a refused creation is logged as an error and leaves no entry; products go without the vendor meanwhile', async () => {
		const site = await open({ ...SMALL, locales: ['en'] });
		world().fakes.injectFault({ method: 'POST', path: `/v2/collections/${VENDORS}/items/live`, times: 1, status: 400, body: refused });

		await expect(run(site)).rejects.toThrow(RefusedWritesError);

		expect(errors()).toHaveBeenCalledWith(expect.any(String), 'en/vendor-0', refused);
		expect(await index(site, 'vendor')).toEqual({});
		expect(items(PRODUCTS).map((item) => item.fieldData.vendor)).toEqual([undefined, undefined]);
	});
});

describe('a token that Webflow refuses (revoked, or its app removed from the site)', () => {
	const webflowRequests = () => world().fakes.requests.filter((request) => request.host === 'webflow.localhost');

	interface RevocationCase {
		name: string;
		/** Whether a first run completes before the revocation. */
		synced: boolean;
		/** The request during which the token is revoked; none: before the run. */
		at?: { method: string; path: RegExp };
		/** Changes Webflow's items once the first run is done. */
		prepare?: () => void;
	}

	const cases: RevocationCase[] = [
		{ name: 'before the run (the read of the locales)', synced: false },
		{ name: 'during the rebuild of the indexes', synced: false, at: { method: 'GET', path: /\/items\?/ } },
		{ name: 'at the first creation', synced: false, at: { method: 'POST', path: /\/items\/(live|bulk)$/ } },
		{ name: 'at the first update', synced: true, at: { method: 'PATCH', path: /\/items\/[^/]+\/live$/ } },
		{
			name: 'at the publication that the update of a variant never published needs',
			synced: true,
			at: { method: 'POST', path: /\/items\/publish$/ },
			prepare() {
				// The variants of a product that the run writes again (changeProducts changed it).
				for (const item of items(PRODUCTS)) if (String(item.fieldData.slug).startsWith('product-0')) item.lastPublished = null;
			}
		}
	];

	it.each(cases)('$name: ends the run at that refusal, saying so, drops the token from the cache, and the next run with the token mended completes it', async (point) => {
		const site = await open();
		await saveSiteToken(site.siteId, WEBFLOW_TOKEN);
		if (point.synced) {
			await run(site);
			changeProducts(2);
			point.prepare?.();
		}
		const tokens = world().fakes.fixture.webflow.tokens;
		const token = tokens[WEBFLOW_TOKEN]!;
		const before = webflowRequests().length;
		const revoke = () => delete tokens[WEBFLOW_TOKEN];
		let release = () => {};
		if (point.at) {
			const { method, path } = point.at;
			const until = new Promise<void>((done) => (release = done));
			world().fakes.injectFault({ host: 'webflow.localhost', method, path, times: 1, until });
		} else {
			revoke();
		}

		const attempted = attempt(site);
		let refusedAt = before;
		if (point.at) {
			const { method, path } = point.at;
			// That request is held until Webflow no longer knows the token: it is answered with the refusal.
			const held = () => webflowRequests().findIndex((r, i) => i >= before && r.method === method && path.test(r.path));
			await vi.waitFor(() => expect(held()).toBeGreaterThanOrEqual(0), { timeout: 30_000 });
			refusedAt = held();
			revoke();
			release();
		}
		const { error, progress } = await attempted;

		expect(error).toBeInstanceOf(TokenRefusedError);
		expect((error as Error).message).toBe(
			"Webflow refused the site's token (Request not authorized); reauthorize the site from the dashboard"
		);
		// Nothing is sent after the first refusal.
		expect(webflowRequests().slice(refusedAt)).toHaveLength(1);
		expect(progress.at(-1)).toBe(`Sync failed: ${(error as Error).message}`);
		// The site's next client looks the token up again, as the dashboard gives it once the site is authorized again.
		expect(await getCachedWebflowSite(site.siteId)).toBeNull();

		tokens[WEBFLOW_TOKEN] = token;
		const next = await run(site);

		expect(next.progress.at(-1)).toBe('Synced!');
		expect(await audit(site)).toEqual({ ...SOUND, created: 8 });
	});
});
