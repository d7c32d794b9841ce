// Whether a product's links differ from those its entry kept.
import { describe, expect, it } from 'vitest';
import type { ProductLinks } from '$lib/webflow/item-index';
import { linksChanged } from './links';

const links = (vendor: string | null, ...collections: string[]): ProductLinks => ({ vendor, collections });

describe('linksChanged', () => {
	it.each([
		['the same links', links('v1', 'c1', 'c2'), links('v1', 'c1', 'c2'), false],
		['the same collections in another order', links('v1', 'c1', 'c2'), links('v1', 'c2', 'c1'), false],
		['an entry that kept none (an earlier version)', undefined, links('v1', 'c1'), false],
		['another vendor', links('v1', 'c1'), links('v2', 'c1'), true],
		['a vendor removed', links('v1'), links(null), true],
		['a collection swapped for another', links(null, 'c1'), links(null, 'c2'), true],
		['a collection joined', links(null, 'c1'), links(null, 'c1', 'c2'), true],
		['every collection left', links(null, 'c1'), links(null), true]
	])('%s', (_, kept, now, changed) => {
		expect(linksChanged(kept, now)).toBe(changed);
	});
});
