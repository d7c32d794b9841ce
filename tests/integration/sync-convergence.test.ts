// Convergence, against the fakes, after a fault in Webflow's answers: at most the next ordinary run (no "Sync now")
// leaves Webflow equal to the shop in every locale: no item duplicated, missing, stale or unindexed, every record
// one item with a variant per locale, every product linked to its vendor and collections. Each row audits what
// Webflow holds after the affected run and after the next ordinary one. What changes in Webflow or the shop between
// runs is in sync-convergence-records.test.ts.
import { describe, expect, it, vi } from 'vitest';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { syncSite } from '$lib/sync/sync-site';
import { COLLECTIONS, PRODUCTS, SHOP, SHOP_TOKEN, VENDORS, WEBFLOW_TOKEN, worldCollection } from '../support/catalogue-world';
import { convergence, creations, LANGUAGES, productCreation, productWrite, later, type Row } from '../support/convergence';
import { SOUND } from '../support/webflow-audit';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const { open, run, world, items, shop, audit, lifts, writes, addProduct, changePrice, check } = convergence();

const serverErrors = [
	{ status: 500, body: { code: 'internal_error', message: 'Internal Server Error' }, text: /"Internal Server Error" \(status 500\)/ },
	{ status: 504, body: { message: 'Gateway Timeout' }, text: /"Gateway Timeout" \(status 504\)/ },
	{ status: 502, body: '<html><body><h1>502 Bad Gateway</h1></body></html>', text: /"<html>.*" \(status 502\)/ }
];

const SERVER_ERROR = serverErrors[0]!;
const publication = (collection: string) => `/v2/collections/${collection}/items/publish`;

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

	check(rows);
});
