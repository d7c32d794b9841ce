import { describe, expect, it } from 'vitest';
import { DEFAULT_MONEY_FORMAT, formatMoney, formatWithDelimiters, moneyFormatOf } from './money';

describe('formatMoney', () => {
	it.each([
		[1234.5, '$1,234.50'],
		[0, '$0.00'],
		[19.99, '$19.99'],
		[1000, '$1,000.00'],
		[1000000, '$1,000,000.00'],
		[-1234.5, '$-1,234.50'],
		// 1.005 is stored just below the half, so it rounds down; 999.999 carries into a new group.
		[1.005, '$1.00'],
		[999.999, '$1,000.00'],
		[100, '$100.00'],
		[NaN, '$0']
	])('%d with the default pattern gives %s', (amount, expected) => {
		expect(formatMoney(amount)).toBe(expected);
		expect(formatMoney(amount, null)).toBe(expected);
	});

	it.each([
		['{{amount_with_comma_separator}} €', 1234.5, '1.234,50 €'],
		['{{amount_no_decimals}} kr', 1234.5, '1,235 kr'],
		['CHF {{amount_with_apostrophe_separator}}', 1234567.891, "CHF 1'234'567.89"],
		['{{amount_no_decimals_with_comma_separator}} ₫', 1234567.5, '1.234.568 ₫'],
		['£{{ amount }}', 5, '£5.00'],
		// Only the first placeholder is filled.
		['${{amount}} ({{amount_no_decimals}})', 12, '$12.00 ({{amount_no_decimals}})'],
		['{{amount_with_space_separator}} €', 1234.5, '1 234,50 €'],
		// A style not written here leaves no number.
		['{{amount_in_words}} €', 1234.5, ' €'],
		['{{price}}', 3, ''],
		['no placeholder', 3, 'no placeholder'],
		['', 3, '$3.00']
	])('%j with %d gives %j', (format, amount, expected) => {
		expect(formatMoney(amount, format)).toBe(expected);
	});

	// The shop platform's own table of placeholders, with its example amount.
	it.each([
		['amount', '1,134.65'],
		['amount_no_decimals', '1,135'],
		['amount_with_comma_separator', '1.134,65'],
		['amount_no_decimals_with_comma_separator', '1.135'],
		['amount_with_apostrophe_separator', "1'134.65"],
		['amount_no_decimals_with_space_separator', '1 135'],
		['amount_with_space_separator', '1 134,65'],
		['amount_with_period_and_space_separator', '1 134.65']
	])('{{%s}} writes 1134.65 as %s', (style, expected) => {
		expect(formatMoney(1134.65, `{{${style}}}`)).toBe(expected);
	});

	it('writes a placeholder-like replacement text literally', () => {
		// A pattern is not a replacement template: "$&" in it must not pull in the matched placeholder.
		expect(formatMoney(7, '$&{{amount}}$$')).toBe('$&7.00$$');
	});
});

describe('formatWithDelimiters', () => {
	it.each<[Parameters<typeof formatWithDelimiters>, string]>([
		[[123456], '1,234.56'],
		[[123456, 3], '1,234.560'],
		[[123456, 0, ' '], '1 235'],
		[[-123456789, 2, '.', ','], '-1.234.567,89'],
		[[99, 2], '0.99'],
		[[99999], '999.99'],
		[[100000, 0], '1,000'],
		[[-99900, 0], '-999'],
		[[-50, 0], '-1'],
		[[undefined], '0'],
		[[null], '0'],
		[[NaN, 2], '0'],
		[[Infinity], '0']
	])('%o gives %s', (args, expected) => {
		expect(formatWithDelimiters(...args)).toBe(expected);
	});
});

describe('moneyFormatOf', () => {
	it.each([
		['€{{amount_with_comma_separator}}', '€{{amount_with_comma_separator}}'],
		['{{ amount }} USD', '{{ amount }} USD'],
		[null, DEFAULT_MONEY_FORMAT],
		[undefined, DEFAULT_MONEY_FORMAT],
		['', DEFAULT_MONEY_FORMAT],
		['Rs.', DEFAULT_MONEY_FORMAT],
		['{{amount_with_space_separator}} €', '{{amount_with_space_separator}} €'],
		['{{amount_in_words}} €', DEFAULT_MONEY_FORMAT],
		['{{constructor}}', DEFAULT_MONEY_FORMAT],
		// Markup is dropped and character references decoded: the price goes into plain-text fields.
		['<span class=money>€{{amount_with_comma_separator}}</span>', '€{{amount_with_comma_separator}}'],
		['<span class="money">{{amount}} &euro; &amp; &#36;</span>', '{{amount}} € & $'],
		['<b>&pound;</b>', DEFAULT_MONEY_FORMAT]
	])('adopts %j as %j', (shopFormat, expected) => {
		expect(moneyFormatOf(shopFormat)).toBe(expected);
	});
});
