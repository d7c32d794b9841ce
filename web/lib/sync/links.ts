// A product's links to the items of its vendor and collections, as the sync sends them.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { ItemIndex } from '$lib/webflow/item-index';

/**
 * Puts the item ids of the product's vendor and collections in place of their slugs, leaving out unknown ones.
 * False when a link was left out whose item is still to be made (the shop lists it, but its creation failed).
 */
export function linkProduct(
	product: SiteProductsData['products'][number],
	tag: string,
	indexes: Record<'vendor' | 'collection', ItemIndex>,
	data: SiteProductsData
): boolean {
	let complete = true;
	if (product.vendor !== undefined) {
		const id = indexes.vendor[`${tag}/${product.vendor}`]?.id;
		if (id) product.vendor = id;
		else {
			const slug = product.vendor;
			// A vendor whose name gives no slug can never have an item: its products go without the link.
			if (slug !== '' && data.vendors.some((vendor) => vendor.slug === slug)) complete = false;
			delete product.vendor;
		}
	}
	if (product.collections !== undefined) {
		const ids: string[] = [];
		for (const handle of product.collections) {
			const id = indexes.collection[`${tag}/${handle}`]?.id;
			if (typeof id === 'string' && id !== '') ids.push(id);
			else if (data.collections.some((collection) => collection.slug === handle)) complete = false;
		}
		if (ids.length > 0) product.collections = ids;
		else delete product.collections;
	}
	return complete;
}
