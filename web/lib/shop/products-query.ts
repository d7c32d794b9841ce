// The `Products` document of the catalogue read: one page of a shop's products in one locale, with their
// collections, first variant and the metafields that the field mappings ask for. Everything that varies travels as
// a variable; the document's text depends only on whether the locale has a country part and on which of the two
// metafield selections are present.
import type { FieldMapping } from '$lib/store/collection-settings';
import { toSnakeCase } from './case';

/** The locale of a language tag: "en-US" is language EN in country US; parts after the second are ignored. */
export interface LocaleContext {
	language: string;
	country?: string;
}

export function localeContext(localeTag: string): LocaleContext {
	const [language = '', country] = localeTag.toUpperCase().split('-');
	return country === undefined ? { language } : { language, country };
}

export interface MetafieldIdentifier {
	key: string;
	namespace: string;
}

/**
 * The identifiers of the metafields that one kind's mappings ask for, in mapping order (duplicates stay), or
 * undefined when no mapping names a metafield.
 */
export function parseMetafields(mappings: Iterable<FieldMapping>): MetafieldIdentifier[] | undefined {
	const identifiers: MetafieldIdentifier[] = [];
	for (const mapping of mappings) {
		if (mapping.isMetafield) {
			identifiers.push({ key: toSnakeCase(mapping.key), namespace: toSnakeCase(mapping.namespace) });
		}
	}
	return identifiers.length > 0 ? identifiers : undefined;
}

const FILE_SELECTION = `
			... on GenericFile { url alt }
			... on Video { previewImage { url } sources { url format height mimeType width } }
			... on MediaImage { alt image { url } }`;

function metafieldSelection(variable: string): string {
	return `metafields(identifiers: $${variable}) {
		type
		value
		key
		namespace
		references(first: 10) { nodes {${FILE_SELECTION}
		} }
		reference {${FILE_SELECTION}
		}
	}`;
}

export interface ProductsQueryShape {
	/** The locale has a country part. */
	country: boolean;
	productMetafields: boolean;
	collectionMetafields: boolean;
}

const PRODUCT_METAFIELDS = 'productMetafieldIdentifiers';
const COLLECTION_METAFIELDS = 'collectionMetafieldIdentifiers';

/** The document for one shape. */
export function productsDocument(shape: ProductsQueryShape): string {
	const variables = ['$first: Int = 100', '$after: String', '$language: LanguageCode!'];
	if (shape.country) variables.push('$country: CountryCode!');
	if (shape.productMetafields) variables.push(`$${PRODUCT_METAFIELDS}: [HasMetafieldsIdentifier!]!`);
	if (shape.collectionMetafields) variables.push(`$${COLLECTION_METAFIELDS}: [HasMetafieldsIdentifier!]!`);
	const context = shape.country ? 'language: $language, country: $country' : 'language: $language';
	const productMetafields = shape.productMetafields ? metafieldSelection(PRODUCT_METAFIELDS) : '';
	const collectionMetafields = shape.collectionMetafields ? metafieldSelection(COLLECTION_METAFIELDS) : '';

	return `query Products(${variables.join(', ')}) @inContext(${context}) {
	products(first: $first, after: $after) {
		nodes { ...Product }
		pageInfo { hasNextPage endCursor }
	}
}

fragment Product on Product {
	id
	title
	vendor
	handle
	isGiftCard
	descriptionHtml
	description(truncateAt: 120)
	updatedAt
	${productMetafields}
	seo { title description }
	productType
	collections(first: 100) {
		nodes {
			id
			description(truncateAt: 120)
			updatedAt
			handle
			${collectionMetafields}
			descriptionHtml
			title
			image { url altText }
		}
	}
	featuredImage { url altText }
	variants(first: 1) { nodes { ...ProductVariant } }
}

fragment ProductVariant on ProductVariant {
	compareAtPrice { amount currencyCode }
	id
	price { amount currencyCode }
}
`;
}

export interface ProductsRequest {
	document: string;
	variables: Record<string, unknown>;
}

/** The document and variables for one page; `after` is the cursor of the page before, absent for the first. */
export function productsRequest(
	localeTag: string,
	productMetafields: MetafieldIdentifier[] | undefined,
	collectionMetafields: MetafieldIdentifier[] | undefined,
	after?: string
): ProductsRequest {
	const locale = localeContext(localeTag);
	const variables: Record<string, unknown> = {};
	if (after !== undefined) variables.after = after;
	variables.language = locale.language;
	if (locale.country !== undefined) variables.country = locale.country;
	if (productMetafields) variables[PRODUCT_METAFIELDS] = productMetafields;
	if (collectionMetafields) variables[COLLECTION_METAFIELDS] = collectionMetafields;
	return {
		document: productsDocument({
			country: locale.country !== undefined,
			productMetafields: productMetafields !== undefined,
			collectionMetafields: collectionMetafields !== undefined
		}),
		variables
	};
}
