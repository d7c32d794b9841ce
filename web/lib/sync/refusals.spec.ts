import { describe, expect, it } from 'vitest';
import { failureReason, refusalReason } from './refusals';

describe('refusalReason', () => {
	it.each([
		['a message', { code: 'not_authorized', message: 'Request not authorized' }, 'Request not authorized'],
		[
			'a validation error with its details',
			{
				code: 'validation_error',
				message: 'Validation Error',
				details: [{ param: 'price', description: "Field 'price': Expected a value of type Number" }, { param: 'sku' }]
			},
			`Validation Error (Field 'price': Expected a value of type Number; {"param":"sku"})`
		],
		['a code alone', { code: 'too_many_requests' }, 'too_many_requests'],
		['an answer without either', { id: '' }, '{"id":""}'],
		['no object', null, 'null']
	])('gives %s', (_, answer, reason) => {
		expect(refusalReason(answer)).toBe(reason);
	});

	it('cuts a long reason short', () => {
		const reason = refusalReason({ message: 'x'.repeat(5_000) });
		expect(reason).toHaveLength(300);
		expect(reason.endsWith('…')).toBe(true);
	});
});

describe('failureReason', () => {
	it.each([
		['an error', new Error('Webflow gave no locales for site s1'), 'Webflow gave no locales for site s1'],
		["a host error value (JSON text)", '"request cancelled"', 'request cancelled'],
		['a plain text', 'oops', 'oops'],
		['a shop error list', [{ message: 'Throttled' }], '[{"message":"Throttled"}]']
	])('words %s', (_, error, reason) => {
		expect(failureReason(error)).toBe(reason);
	});
});
