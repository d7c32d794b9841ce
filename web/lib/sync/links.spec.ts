// The links a product's entry keeps, and whether they changed.
import { describe, expect, it } from 'vitest';
import type { SiteProductsData } from '$lib/shop/site-products';
import { linksChanged, linksOf } from './links';

type Product = SiteProductsData['products'][number];
const product = (vendor?: string, ...collections: string[]) =>
	({ slug: 'p', name: 'P', vendor, ...(collections.length > 0 ? { collections } : {}) }) as Product;

describe('links', () => {
	it.each([
		['the same links', product('v1', 'c1', 'c2'), product('v1', 'c1', 'c2'), false],
		['the same collections in another order', product('v1', 'c1', 'c2'), product('v1', 'c2', 'c1'), false],
		['an entry that kept none (an earlier version)', undefined, product('v1', 'c1'), false],
		['another vendor', product('v1', 'c1'), product('v2', 'c1'), true],
		['a vendor removed', product('v1'), product(), true],
		['a collection swapped for another', product(undefined, 'c1'), product(undefined, 'c2'), true],
		['a collection joined', product(undefined, 'c1'), product(undefined, 'c1', 'c2'), true],
		['every collection left', product(undefined, 'c1'), product(), true]
	])('%s', (_, kept, now, changed) => {
		expect(linksChanged(kept && linksOf(kept), linksOf(now))).toBe(changed);
	});

	it('keeps the item ids, sorted, in one text', () => {
		expect(linksOf(product('v9', 'c2', 'c1'))).toBe('c1 c2 v9');
		expect(linksOf(product('a1', 'c1'))).toBe('a1 c1');
		expect(linksOf(product('v1', 'c1'))).toBe('c1 v1');
		expect(linksOf(product(undefined, 'c2', 'c1'))).toBe('c1 c2');
		expect(linksOf(product())).toBe('');
	});
});
