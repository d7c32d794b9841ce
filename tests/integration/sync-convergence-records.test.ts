// Convergence, against the fakes, after a change in what Webflow or the shop holds: a listing that changes while
// "Sync now" reads it, an index short of an item, a handle taken over, a product that changes collections or loses
// its vendor, and a full data folder. As in sync-convergence.test.ts, at most the next ordinary run leaves Webflow
// equal to the shop. Then each status an item can have in Webflow (an editor's draft or queued change on a live
// item, a new slug among them, an item unpublished or left unpublished): one "Sync now" writes what it must, and
// the next ones nothing.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ItemIndex } from '$lib/webflow/item-index';
import { localized, type WebflowItemFixture } from '../fakes/fixture';
import { editStaged, publish, statusOf, unpublish, type ItemStatus } from '../fakes/webflow-items';
import { COLLECTIONS, PRODUCTS, VENDORS, worldCollection } from '../support/catalogue-world';
import { convergence, LANGUAGES, later, productWrite, type Row } from '../support/convergence';
import { SMALL } from '../support/sync-suite';
import { SOUND } from '../support/webflow-audit';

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

const { open, run, audit, world, items, shop, lifts, writes, addProduct, check } = convergence();

afterEach(() => {
	disk.full = false;
});

const rows: Row[] = [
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
];

describe('a sync converges', () => {
	check(rows);
});

/** A Webflow status of an item's variants, as an editor or a run cut short leaves it after a first sound run. */
interface StatusRow {
	status: ItemStatus;
	what: string;
	collection: string;
	locales: string[];
	change(variant: WebflowItemFixture): void;
	/** The writes of the first "Sync now" after the change. */
	writes: number;
	/** The status of the variants after it. */
	then: ItemStatus;
}

const EDITED = 'Edited in Webflow';

/** An editor's new slug for a live variant, in a draft (`draft`) or for the site's next publication. */
const newSlug = (draft: boolean) => (variant: WebflowItemFixture) =>
	editStaged(variant, { slug: `${variant.fieldData.slug}-${draft ? 'draft' : 'queued'}` }, draft, later());

const statuses: StatusRow[] = [
	{ status: 'Published', what: 'as the last run left it', collection: PRODUCTS, locales: ['en', 'fr'], change: () => {}, writes: 0, then: 'Published' },
	{
		status: 'Changes in draft',
		what: "a live product with an editor's draft",
		collection: PRODUCTS,
		locales: ['en', 'fr'],
		change: (variant) => editStaged(variant, { name: EDITED }, true, later()),
		writes: 0,
		then: 'Changes in draft'
	},
	{
		status: 'Queued to publish',
		what: "a live collection with an editor's change for the site's next publication",
		collection: COLLECTIONS,
		locales: ['fr'],
		change: (variant) => editStaged(variant, { name: EDITED }, false, later()),
		writes: 0,
		then: 'Queued to publish'
	},
	{
		status: 'Changes in draft',
		what: "a live product with an editor's draft of a new slug",
		collection: PRODUCTS,
		locales: ['en', 'fr'],
		change: newSlug(true),
		writes: 0,
		then: 'Changes in draft'
	},
	{
		status: 'Queued to publish',
		what: "a live vendor with an editor's new slug for the site's next publication",
		collection: VENDORS,
		locales: ['en', 'fr'],
		change: newSlug(false),
		writes: 0,
		then: 'Queued to publish'
	},
	{
		status: 'Queued to publish',
		what: "a live product with an editor's new slug for the site's next publication",
		collection: PRODUCTS,
		locales: ['fr'],
		change: newSlug(false),
		writes: 0,
		then: 'Queued to publish'
	},
	// A slug that an editor published is the live one: the item takes the shop's handle again.
	{
		status: 'Published',
		what: 'a live product whose new slug an editor published',
		collection: PRODUCTS,
		locales: ['en', 'fr'],
		change(variant) {
			newSlug(false)(variant);
			publish(variant, later(2));
		},
		writes: 2,
		then: 'Published'
	},
	// Written live: published first (after the live write's 409), then written.
	{ status: 'Draft', what: 'a product unpublished by an editor', collection: PRODUCTS, locales: ['en'], change: unpublish, writes: 3, then: 'Published' },
	{
		status: 'Queued to publish',
		what: 'a vendor variant that a run cut short left unpublished',
		collection: VENDORS,
		locales: ['fr'],
		change: (variant) => void (variant.lastPublished = null),
		writes: 3,
		then: 'Published'
	}
];

describe('"Sync now" over the statuses of an item in Webflow', () => {
	it.each(statuses)('$status, $what: written as it must be once, then three more runs write nothing', async (row) => {
		const site = await open();
		await run(site);
		const id = items(row.collection)[0]!.id;
		const variants = items(row.collection).filter(
			(item) => item.id === id && row.locales.includes(item.cmsLocaleId.replace('cms-', ''))
		);
		variants.forEach((variant) => row.change(variant));
		expect(variants.map(statusOf)).toEqual(variants.map(() => row.status));
		const staged = variants.map((variant) => structuredClone(variant.fieldData));

		const sent: number[] = [];
		for (let n = 0; n < 4; n++) {
			const before = writes();
			await run(site, true);
			sent.push(writes() - before);
		}

		expect(sent).toEqual([row.writes, 0, 0, 0]);
		expect(await audit(site)).toMatchObject(SOUND);
		expect(variants.map(statusOf)).toEqual(variants.map(() => row.then));
		// An editor's staged changes are theirs to publish.
		if (row.then !== 'Published') expect(variants.map((variant) => variant.fieldData)).toEqual(staged);
	});
});
