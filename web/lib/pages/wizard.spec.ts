import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkCollection, type WebflowField } from '$lib/webflow/schema';
import { metafieldMapping, pathMapping, type FieldMapping } from '$lib/store/collection-settings';
import {
	SelectionStep,
	associationRows,
	connectRowDisabled,
	errorListHtml,
	offeredCollections,
	offeredFields,
	rowMapping,
	stepView,
	unconnectedText,
	withMetafields,
	wizardText,
	type WizardKind,
	type WizardStore
} from './wizard';

const field = (slug: string, displayName: string, type = 'PlainText'): WebflowField => ({ slug, displayName, type });

/** The fields that a product collection must have, so a test can add extra ones. */
const REQUIRED_PRODUCT: WebflowField[] = [
	field('image', 'Image', 'Image'),
	field('description', 'Description', 'RichText'),
	field('shopify-id', 'Shopify ID'),
	field('is-gift-card', 'Is Gift Card', 'Switch'),
	field('vendor', 'Vendor', 'Reference'),
	field('price', 'Price', 'Number'),
	field('price-formatted', 'Price Formatted'),
	field('compare-at-price', 'Compare At Price', 'Number'),
	field('compare-at-price-formatted', 'Compare At Price Formatted'),
	field('collections', 'Collections', 'MultiReference')
];

describe('association rows', () => {
	const extra = [field('seo-title', 'SEO Title'), field('title', 'Title'), field('notes', 'Notes', 'RichText')];

	it('offer only fields of their type that no other row holds', () => {
		expect(offeredFields(extra, [], 'SEO Title', 'PlainText').map((f) => f.slug)).toEqual(['seo-title', 'title']);
		// A row set to seo-title holds "title" too (its slug is part of the entry) for every other row ...
		expect(offeredFields(extra, ['SEO Title|seo-title'], 'Product Type', 'PlainText')).toEqual([]);
		// ... while the row itself still offers what it holds.
		expect(offeredFields(extra, ['SEO Title|seo-title'], 'SEO Title', 'PlainText').map((f) => f.slug)).toEqual(['seo-title']);
	});

	it('leave a field whose slug lies inside a used one out of the unconnected text', () => {
		expect(unconnectedText(extra, [])).toBe('SEO Title, Title, Notes');
		expect(unconnectedText(extra, ['SEO Title|seo-title'])).toBe('Notes');
	});

	it('build path associations with their keys in stored order', () => {
		const mapping = rowMapping(associationRows.product[2]!, 'type');

		expect(JSON.stringify(mapping)).toBe('{"namespace":"","key":"productType","isMetafield":false,"webflow":"type","type":"PlainText"}');
	});

	it('are three for products, two for collections, none for vendors', () => {
		expect(Object.fromEntries(Object.entries(associationRows).map(([kind, rows]) => [kind, rows.map((r) => r.label)]))).toEqual({
			product: ['SEO Title', 'SEO Description', 'Product Type'],
			collection: ['SEO Title', 'SEO Description'],
			vendor: []
		});
	});
});

describe('connecting metafields', () => {
	it('connects every field that no association names by exact slug, under its display name', () => {
		const associations: Record<string, FieldMapping> = { 'SEO Title': pathMapping('seo.title', 'seo-title') };
		const extra = [field('seo-title', 'SEO Title'), field('title', 'Title'), field('care', 'Care Notes', 'RichText')];

		const result = withMetafields(associations, extra);

		expect(Object.keys(result)).toEqual(['SEO Title', 'Title', 'Care Notes']);
		expect(result['SEO Title']).toEqual(associations['SEO Title']);
		expect(JSON.stringify(result['Care Notes'])).toBe(
			'{"isMetafield":true,"type":"RichText","key":"care_notes","namespace":"custom","webflow":"care"}'
		);
	});

	it('lets a field named like a row replace that row, and the later of two same names win', () => {
		const associations = { 'SEO Title': pathMapping('seo.title', 'meta-title') };
		const extra = [field('meta-title', 'Meta'), field('seo-title-2', 'SEO Title'), field('a', 'Twin'), field('b', 'Twin')];

		const result = withMetafields(associations, extra);

		expect(result['SEO Title']).toEqual(metafieldMapping('PlainText', 'seo_title', 'seo-title-2'));
		expect(result['Twin']?.webflow).toBe('b');
		// meta-title was named by the row when the fields were compared, so it is not connected on its own.
		expect(Object.keys(result)).toEqual(['SEO Title', 'Twin']);
	});
});

it('lists the schema errors as HTML, with their texts escaped', () => {
	expect(errorListHtml(['Field with slug "image" and type Image is missing', 'a <b>'])).toBe(
		'<ul><li>Field with slug &quot;image&quot; and type Image is missing</li><li>a &lt;b&gt;</li></ul>'
	);
});

it('offers every collection for products, and the rest only when the store allows them', () => {
	const collections = ['p', 'c', 'v'].map((id) => ({ id, displayName: id.toUpperCase() }));
	const taken = new Set(['p', 'c']);
	const canUse = (id: string, kind: string) => (kind === 'collection' ? id !== 'p' : !taken.has(id));

	expect(offeredCollections('product', collections, canUse).map((c) => c.id)).toEqual(['p', 'c', 'v']);
	expect(offeredCollections('collection', collections, canUse).map((c) => c.id)).toEqual(['c', 'v']);
	expect(offeredCollections('vendor', collections, canUse).map((c) => c.id)).toEqual(['v']);
});

describe('a selection step', () => {
	let timers: (() => void)[];
	let frames: (() => void)[];

	beforeEach(() => {
		timers = [];
		frames = [];
	});
	afterEach(() => {
		vi.restoreAllMocks();
	});

	function step(kind: WizardKind, fields: WebflowField[] | (() => Promise<WebflowField[]>), refused = false) {
		const moves: string[] = [];
		const saved: Record<string, FieldMapping>[] = [];
		const store: WizardStore = {
			selectCollection: vi.fn(async () => (typeof fields === 'function' ? fields() : fields)),
			setCollectionExtraFields: vi.fn(async (_kind, customFields) => void saved.push(customFields)),
			checkCollection,
			collectionsRefused: () => refused
		};
		const s = new SelectionStep(kind, {
			store,
			nextStep: () => moves.push('next'),
			later: (run) => timers.push(run),
			nextFrame: (run) => frames.push(run)
		});
		return { s, moves, saved, store };
	}

	it('does nothing on "Confirm" while "Select a Collection" is chosen', async () => {
		const { s, store } = step('product', REQUIRED_PRODUCT);

		await s.confirm();

		expect(store.selectCollection).not.toHaveBeenCalled();
		expect(stepView(s.state)).toBe('card');
	});

	it('says why and how to go on, for three seconds, when "Confirm" has nothing to choose because Webflow refused the listing', async () => {
		const { s, store, moves } = step('product', REQUIRED_PRODUCT, true);

		await s.confirm();

		expect(s.state.notice).toBe('Webflow did not list the collections of this site, connect your site again from the dashboard');
		expect(stepView(s.state)).toBe('notice');
		timers[0]!();
		expect(s.state.notice).toBe('');
		expect(store.selectCollection).not.toHaveBeenCalled();
		expect(moves).toEqual([]);
	});

	it('shows the Loader while the schema is read, then moves on when it passes without extra fields', async () => {
		let answer!: (fields: WebflowField[]) => void;
		const { s, moves } = step('product', () => new Promise((done) => (answer = done)));
		s.choose('c-products');

		const confirming = s.confirm();
		expect(s.state.loading).toBe(wizardText.loadingSchema);
		answer(REQUIRED_PRODUCT);
		await confirming;

		expect(moves).toEqual(['next']);
		expect(s.state.loading).toBeUndefined();
	});

	it('lists the missing fields for three seconds and keeps the card; each notice clears what shows then', async () => {
		const { s, moves } = step('product', REQUIRED_PRODUCT.filter((f) => f.slug !== 'price'));
		s.choose('c-bad');

		await s.confirm();
		expect(stepView(s.state)).toBe('notice');
		expect(s.state.notice).toBe('<ul><li>Field with slug &quot;price&quot; and type Number is missing</li></ul>');
		await s.confirm();
		timers[0]!();

		expect(s.state.notice).toBe('');
		expect(stepView(s.state)).toBe('card');
		expect(timers).toHaveLength(2);
		expect(moves).toEqual([]);
	});

	it.each([
		['a failed request', () => Promise.reject(new Error('error sending request'))],
		['a schema answer without fields', () => Promise.reject(new Error('Webflow gave no fields for the collection c'))]
	])('leaves the Loader with a short notice after %s, and may confirm again', async (_name, fields) => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { s, moves } = step('collection', fields);
		s.choose('c');

		await s.confirm();

		expect(s.state.loading).toBeUndefined();
		expect(s.state.notice).toBe(wizardText.schemaFailed);
		expect(errors).toHaveBeenCalledTimes(1);
		expect(moves).toEqual([]);
	});

	it('fills the unconnected text at once in the product step, only after a row change in the collection step', async () => {
		const product = step('product', [...REQUIRED_PRODUCT, field('seo-title', 'SEO Title'), field('care', 'Care')]);
		product.s.choose('p');
		await product.s.confirm();
		expect(stepView(product.s.state)).toBe('associations');
		expect(product.s.state.unconnected).toBe('SEO Title, Care');

		const collection = step('collection', [
			field('image', 'Image', 'Image'),
			field('description', 'Description', 'RichText'),
			field('shopify-id', 'Shopify ID'),
			field('seo-title', 'SEO Title')
		]);
		collection.s.choose('c');
		await collection.s.confirm();
		expect(collection.s.state.unconnected).toBe('');
		collection.s.changeRow('SEO Title', undefined);
		expect(collection.s.state.unconnected).toBe('');
		frames.at(-1)!();
		expect(collection.s.state.unconnected).toBe('SEO Title');
	});

	it('moves a field between rows, and offers it again once its row is back on "No Association"', async () => {
		const extra = [field('seo-title', 'SEO Title'), field('subtitle', 'Subtitle')];
		const { s } = step('product', [...REQUIRED_PRODUCT, ...extra]);
		s.choose('p');
		await s.confirm();

		s.changeRow('SEO Title', pathMapping('seo.title', 'subtitle'));
		s.changeRow('SEO Title', pathMapping('seo.title', 'seo-title'));
		expect(s.state.usedSlugs).toEqual(['SEO Title|seo-title']);
		expect(offeredFields(extra, s.state.usedSlugs, 'Product Type', 'PlainText').map((f) => f.slug)).toEqual(['subtitle']);
		expect(connectRowDisabled(s.state)).toBe(false);

		s.changeRow('SEO Title', undefined);
		expect(s.state).toMatchObject({ usedSlugs: [], associations: {} });
		expect(offeredFields(extra, s.state.usedSlugs, 'Product Type', 'PlainText').map((f) => f.slug)).toEqual(['seo-title', 'subtitle']);
	});

	it('dims "Connect metafields" once every extra field has a row', async () => {
		const { s } = step('product', [...REQUIRED_PRODUCT, field('seo-title', 'SEO Title')]);
		s.choose('p');
		await s.confirm();

		expect(connectRowDisabled(s.state)).toBe(false);
		s.changeRow('SEO Title', pathMapping('seo.title', 'seo-title'));
		expect(connectRowDisabled(s.state)).toBe(true);
	});

	it('stores rows and connected metafields on "Next Step" without waiting, then moves on', async () => {
		const { s, saved, moves, store } = step('product', [...REQUIRED_PRODUCT, field('seo-title', 'SEO Title'), field('care', 'Care Notes', 'RichText')]);
		store.setCollectionExtraFields = vi.fn(() => new Promise<void>(() => {}));
		s.choose('p');
		await s.confirm();
		s.changeRow('SEO Title', pathMapping('seo.title', 'seo-title'));

		s.nextStep();

		expect(moves).toEqual(['next']);
		expect(store.setCollectionExtraFields).toHaveBeenCalledWith('product', {
			'SEO Title': pathMapping('seo.title', 'seo-title'),
			'Care Notes': metafieldMapping('RichText', 'care_notes', 'care')
		});
		expect(saved).toEqual([]);
	});

	it('stores nothing for "Next Step" with no row set and the switch off', async () => {
		const { s, moves, store } = step('product', [...REQUIRED_PRODUCT, field('care', 'Care')]);
		s.choose('p');
		await s.confirm();
		s.setConnectMetafields(false);

		s.nextStep();

		expect(store.setCollectionExtraFields).not.toHaveBeenCalled();
		expect(moves).toEqual(['next']);
	});

	it('stores the vendor collection without a schema test and moves on', async () => {
		const { s, moves, store } = step('vendor', []);
		s.choose('v');

		await s.confirm();

		expect(store.selectCollection).toHaveBeenCalledWith('vendor', 'v');
		expect(moves).toEqual(['next']);
		expect(s.state.result).toBeUndefined();
	});
});
