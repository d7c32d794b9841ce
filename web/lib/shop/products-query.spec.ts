import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
	buildClientSchema,
	getOperationAST,
	getVariableValues,
	parse,
	validate,
	type IntrospectionQuery
} from 'graphql';
import { describe, expect, it } from 'vitest';
import { metafieldMapping, pathMapping } from '$lib/store/collection-settings';
import { localeContext, parseMetafields, productsRequest } from './products-query';

// The published Storefront API 2024-01 schema: a document that validates here is accepted by the shop.
const schemaFile = createRequire(import.meta.url).resolve('@shopify/hydrogen-react/storefront.schema.json');
const schemaJson = JSON.parse(readFileSync(schemaFile, 'utf8')) as { data?: IntrospectionQuery } & IntrospectionQuery;
const schema = buildClientSchema(schemaJson.data ?? schemaJson);

function variableErrors(document: string, variables: Record<string, unknown>): string[] {
	const operation = getOperationAST(parse(document));
	return (getVariableValues(schema, operation?.variableDefinitions ?? [], variables).errors ?? []).map(
		(error) => error.message
	);
}

const ids = [{ key: 'care_guide', namespace: 'custom' }];

describe('localeContext', () => {
	it.each([
		['en', { language: 'EN' }],
		['en-US', { language: 'EN', country: 'US' }],
		['pt-br', { language: 'PT', country: 'BR' }],
		['zh-Hant-TW', { language: 'ZH', country: 'HANT' }]
	])('%s', (tag, expected) => {
		expect(localeContext(tag)).toStrictEqual(expected);
	});
});

describe('parseMetafields', () => {
	it('asks for the metafield mappings only, in order, keys and namespaces in snake case, duplicates kept', () => {
		const mappings = [
			pathMapping('seo.title', 'seo-title'),
			metafieldMapping('PlainText', 'Care Guide', 'care'),
			{ ...metafieldMapping('Number', 'weight', 'weight'), namespace: 'My Space' as 'custom' },
			metafieldMapping('PlainText', 'care_guide', 'care-2')
		];
		expect(parseMetafields(mappings)).toStrictEqual([
			{ key: 'care_guide', namespace: 'custom' },
			{ key: 'weight', namespace: 'my_space' },
			{ key: 'care_guide', namespace: 'custom' }
		]);
	});

	it('gives no selection without a metafield mapping', () => {
		expect(parseMetafields([pathMapping('productType', 'type')])).toBeUndefined();
		expect(parseMetafields([])).toBeUndefined();
	});
});

describe('the Products document', () => {
	const shapes = [
		['en', undefined, undefined],
		['en-US', undefined, undefined],
		['fr', ids, undefined],
		['fr-CA', undefined, ids],
		['de-DE', ids, ids]
	] as const;

	it.each(shapes)('for %s with product %j and collection %j metafields is valid against the schema', (tag, p, c) => {
		const { document, variables } = productsRequest(tag, p ? [...p] : undefined, c ? [...c] : undefined, 'abc');
		expect(validate(schema, parse(document)).map((error) => error.message)).toStrictEqual([]);
		expect(variableErrors(document, variables)).toStrictEqual([]);
	});

	it('carries every varying value as a variable, and declares only those it uses', () => {
		const first = productsRequest('en-GB', [...ids], undefined);
		expect(first.variables).toStrictEqual({ language: 'EN', country: 'GB', productMetafieldIdentifiers: ids });
		expect(first.document).not.toContain('collectionMetafieldIdentifiers');
		expect(first.document).toContain('@inContext(language: $language, country: $country)');

		const next = productsRequest('en', undefined, undefined, 'cursor-1');
		expect(next.variables).toStrictEqual({ after: 'cursor-1', language: 'EN' });
		expect(next.document).not.toMatch(/country|metafields|cursor-1/);
	});

	it('is the same text for every locale and cursor of one shape', () => {
		expect(productsRequest('en', undefined, undefined).document).toBe(
			productsRequest('fr', undefined, undefined, 'x').document
		);
	});

	it('makes a script subtag in the country place a variable the shop refuses', () => {
		const { document, variables } = productsRequest('zh-Hant', undefined, undefined);
		expect(variableErrors(document, variables).join()).toMatch(/CountryCode/);
	});
});
