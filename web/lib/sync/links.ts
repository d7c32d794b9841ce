// A product's links to the items of its vendor and collections, as the sync sends them.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { ItemIndex, ProductLinks } from '$lib/webflow/item-index';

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

/** The links of a product as linkProduct left it. */
export function linksOf(product: SiteProductsData['products'][number]): ProductLinks {
	const { vendor, collections } = product;
	// Most products have a vendor and one collection: their text is made without a list (every run asks it of
	// every product).
	if (!collections || collections.length === 0) return vendor ?? '';
	if (collections.length === 1) {
		const collection = collections[0]!;
		if (!vendor) return collection;
		return collection < vendor ? `${collection} ${vendor}` : `${vendor} ${collection}`;
	}
	return (vendor ? [...collections, vendor] : [...collections]).sort().join(' ');
}

/**
 * Whether the links differ from those an entry kept (Shopify leaves a product's date as it was when it joins or
 * leaves a collection). An entry that kept none (one of an earlier version) is not held to any.
 */
export function linksChanged(kept: ProductLinks | undefined, now: ProductLinks): boolean {
	return kept !== undefined && kept !== now;
}

/**
 * Names in an update the links the product no longer has, so that the item drops them: an update leaves a field
 * it does not name as it was. No vendor is null, no collection an empty list.
 */
export function clearedLinks(product: SiteProductsData['products'][number]): void {
	const record = product as { vendor?: string | null; collections?: string[] };
	record.vendor ??= null;
	record.collections ??= [];
}
