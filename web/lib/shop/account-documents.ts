// The GraphQL documents of the account session. Remote values (tokens, ids, the password) travel only as variables.

export const SIGN_IN = `mutation customerAccessTokenCreate($input: CustomerAccessTokenCreateInput!) {
  customerAccessTokenCreate(input: $input) {
    customerAccessToken {
      accessToken
      expiresAt
    }
    customerUserErrors {
      field
      message
    }
  }
}`;

export const CUSTOMER = `query ($customerAccessToken: String!) {
  customer(customerAccessToken: $customerAccessToken) {
    displayName
    email
    id
    firstName
    lastName
  }
}`;

export const CUSTOMER_SITES = `query ($customerAccessToken: String!) {
  customer(customerAccessToken: $customerAccessToken) {
    displayName
    sites: metafield(key: "sites", namespace: "custom") {
      value
    }
  }
}`;

export const SIGN_OUT = `mutation customerAccessTokenDelete($customerAccessToken: String!) {
  customerAccessTokenDelete(customerAccessToken: $customerAccessToken) {
    deletedAccessToken
    deletedCustomerAccessTokenId
    userErrors {
      field
      message
    }
  }
}`;

/** The query named Sites: one aliased metaobject per listed id, `site_{i}` bound to the variable `$site_{i}`. */
export function sitesDocument(count: number): string {
	const indexes = Array.from({ length: count }, (_, i) => i);
	const variables = indexes.map((i) => `$site_${i}: ID!`).join(', ');
	const selections = indexes
		.map((i) => `  site_${i}: metaobject(id: $site_${i}) {\n    fields {\n      key\n      value\n    }\n  }`)
		.join('\n');
	return `query Sites(${variables}) {\n${selections}\n}`;
}

/** The variables of `sitesDocument`, in list order. */
export function sitesVariables(ids: string[]): Record<string, string> {
	return Object.fromEntries(ids.map((id, i) => [`site_${i}`, id]));
}
