// The account documents run against the real Storefront schema, and the token lookup against the Admin API's shape,
// so a misspelt field, argument or variable type fails here rather than at the shop.
import { parse, validate } from 'graphql';
import { describe, expect, it } from 'vitest';
import { adminSchema } from '../../../tests/fakes/admin';
import { storefrontSchema } from '../../../tests/fakes/storefront';
import { SITE_TOKEN_QUERY } from '../webflow/tokens';
import { CUSTOMER, CUSTOMER_SITES, SIGN_IN, SIGN_OUT, sitesDocument, sitesVariables } from './account-documents';

describe('account documents', () => {
	it.each([
		['sign-in', SIGN_IN],
		['customer', CUSTOMER],
		["customer's sites", CUSTOMER_SITES],
		['sign-out', SIGN_OUT],
		['sites, one', sitesDocument(1)],
		['sites, three', sitesDocument(3)]
	])('%s is valid against the Storefront API 2024-01', (_, document) => {
		expect(validate(storefrontSchema, parse(document)).map((e) => e.message)).toEqual([]);
	});

	it('the token lookup is valid against the Admin API and carries the handle only as a variable', () => {
		expect(validate(adminSchema, parse(SITE_TOKEN_QUERY)).map((e) => e.message)).toEqual([]);
		expect(SITE_TOKEN_QUERY).not.toContain('token-');
	});

	it('asks for three sites with one alias and one ID variable each, in list order', () => {
		const ids = ['gid://shopify/Metaobject/1', 'gid://shopify/Metaobject/2', 'gid://shopify/Metaobject/3'];
		const document = sitesDocument(ids.length);

		expect(document).toMatch(/^query Sites\(\$site_0: ID!, \$site_1: ID!, \$site_2: ID!\)/);
		expect([...document.matchAll(/(site_\d): metaobject\(id: \$(site_\d)\)/g)].map((m) => [m[1], m[2]])).toEqual([
			['site_0', 'site_0'],
			['site_1', 'site_1'],
			['site_2', 'site_2']
		]);
		expect(sitesVariables(ids)).toEqual({ site_0: ids[0], site_1: ids[1], site_2: ids[2] });
		expect(document).not.toContain('gid://');
	});
});
