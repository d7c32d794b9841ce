// The world of the pages' end-to-end tests and of the demo: the demo fixture's account, shop and two Webflow sites,
// with the customer's list grown to seven sites that show each state of a site card, and a product collection in
// site 1 that lacks required fields.
import { demoFixture, siteMetaobject, tokenMetaobject, type Fixture } from '../../fakes/fixture';
import { expect } from 'vitest';
import type { Fakes } from '../../fakes/server';

/** A 3 × 2 preview picture (orange over cream), so no preview leaves the machine. */
export const PREVIEW_URL =
	'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAE0lEQVR4nGP4n6sPQQx//3yBIAB2wQ2ZEJvg9AAAAABJRU5ErkJggg==';

export const ACCOUNT = { email: 'demo@example.com', password: 'demo-password' };

/** The sites in the customer's order, with what their cards show. */
export const SITES = [
	{ id: 'wf-site-1', name: 'Demo Site 1', card: 'Not connected' },
	{ id: 'wf-site-2', name: 'Demo Site 2', card: 'Not connected' },
	{ id: 'wf-site-3', name: 'Summer Store', card: 'Auto Sync' },
	{ id: 'wf-site-4', name: 'Winter Store', card: 'Auto Sync' },
	{ id: 'wf-site-5', name: 'No Token', card: 'Not connected' },
	{ id: 'wf-site-6', name: 'Half Set', card: 'Not connected' },
	{ id: 'wf-site-7', name: 'No Shop', card: 'Not connected' }
] as const;

/** Collection settings stored in a site file, as the site page writes them. */
export function storedSettings(ids: { product: string; vendor: string; collection: string }) {
	return {
		product: { id: ids.product, customFields: {} },
		vendor: { id: ids.vendor, customFields: {} },
		collection: { id: ids.collection, customFields: {} }
	};
}

/** Site files to lay down before the sites page loads (relative to the data directory's "stores"). */
export const SITE_FILES: Record<string, object> = {
	'webflow/wf-site-3.json': { collection_settings: storedSettings({ product: 'p3', vendor: 'v3', collection: 'c3' }) },
	'webflow/wf-site-4.json': {
		collection_settings: storedSettings({ product: 'p4', vendor: 'v4', collection: 'c4' }),
		isAutoSyncEnabled: false
	},
	'webflow/wf-site-6.json': { collection_settings: storedSettings({ product: 'p6', vendor: '', collection: 'c6' }) }
};

export function sitesWorld(): Fixture {
	const fixture = demoFixture();
	const account = fixture.shops['kestrova-app']!;
	const shop = { shopify_domain: 'demo-shop', shopify_token: fixture.shops['demo-shop']!.storefrontToken };
	const more = [
		{ n: 3, fields: { project_id: 'wf-site-3', ...shop, name: 'Summer Store', plan: 'pro', preview_url: PREVIEW_URL } },
		{ n: 4, fields: { project_id: 'wf-site-4', ...shop, name: 'Winter Store', plan: 'free' } },
		{ n: 5, fields: { project_id: 'wf-site-5', ...shop, name: 'No Token', plan: 'pro' } },
		{ n: 6, fields: { project_id: 'wf-site-6', ...shop, name: 'Half Set', plan: 'pro' } },
		{ n: 7, fields: { project_id: 'wf-site-7', name: 'No Shop', plan: 'pro' } }
	];
	for (const site of [1, 2]) {
		const fields = account.metaobjects!.find((m) => m.id === `gid://shopify/Metaobject/10${site}`)!.fields;
		fields.find((f) => f.key === 'preview_url')!.value = site === 1 ? null : PREVIEW_URL;
	}
	account.metaobjects!.push(
		...more.map(({ n, fields }) => siteMetaobject(`gid://shopify/Metaobject/10${n}`, fields)),
		tokenMetaobject('wf-site-3', 'wf-token-site-3', 3),
		tokenMetaobject('wf-site-4', 'wf-token-site-4', 4),
		tokenMetaobject('wf-site-6', 'wf-token-site-6', 6),
		tokenMetaobject('wf-site-7', 'wf-token-site-7', 7)
	);
	account.customers![0]!.metafields![0]!.value = JSON.stringify(
		[1, 2, 3, 4, 5, 6, 7].map((n) => `gid://shopify/Metaobject/10${n}`)
	);

	const site1 = fixture.webflow.sites[0]!;
	const products = site1.collections.find((c) => c.id === 'wf-1-products')!;
	products.fields.push({ id: 'f-material', slug: 'material', displayName: 'Material', type: 'PlainText' });
	site1.collections.push({
		id: 'wf-1-bad-products',
		displayName: 'Bad Products',
		singularName: 'Bad Product',
		slug: 'bad-products',
		fields: products.fields.filter((f) => !['price', 'compare-at-price'].includes(f.slug))
	});
	return fixture;
}

/** The items of Demo Site 1's collections that the fake Webflow holds, as "{locale} {slug}", sorted. */
export function site1Holdings(fakes: Fakes) {
	const slugs = (collection: string) =>
		fakes
			.items(collection)
			.map((item) => `${item.cmsLocaleId} ${item.fieldData.slug}`)
			.sort();
	return { products: slugs('wf-1-products'), collections: slugs('wf-1-collections'), vendors: slugs('wf-1-vendors') };
}

/** What Demo Site 1 holds once the demo shop is synced whole into it. */
export const SITE1_SYNCED = {
	products: ['cms-en gift-card', 'cms-en straw-hat', 'cms-fr chapeau-de-paille', 'cms-fr gift-card'],
	collections: ['cms-en summer', 'cms-fr ete'],
	vendors: expect.any(Array)
};
