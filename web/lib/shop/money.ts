// Price texts in the shop's money format: a pattern whose first placeholder ({{amount}},
// {{amount_with_comma_separator}}, …) names how the number is written.
import { decodeHTML } from 'entities';

/** The pattern used while the shop has given none. */
export const DEFAULT_MONEY_FORMAT = '${{amount}}';

const PLACEHOLDER = /\{\{\s*(\w+)\s*\}\}/;

interface MoneyStyle {
	decimals: number;
	thousands: string;
	decimal: string;
}

const STYLES: Readonly<Record<string, MoneyStyle>> = {
	amount: { decimals: 2, thousands: ',', decimal: '.' },
	amount_no_decimals: { decimals: 0, thousands: ',', decimal: '' },
	amount_with_comma_separator: { decimals: 2, thousands: '.', decimal: ',' },
	amount_with_apostrophe_separator: { decimals: 2, thousands: "'", decimal: '.' },
	amount_no_decimals_with_comma_separator: { decimals: 0, thousands: '.', decimal: '' },
	amount_with_space_separator: { decimals: 2, thousands: ' ', decimal: ',' },
	amount_no_decimals_with_space_separator: { decimals: 0, thousands: ' ', decimal: '' },
	amount_with_period_and_space_separator: { decimals: 2, thousands: ' ', decimal: '.' }
};

function styleNamed(name: string | undefined): MoneyStyle | undefined {
	return name !== undefined && Object.hasOwn(STYLES, name) ? STYLES[name] : undefined;
}

function styleOf(pattern: string): MoneyStyle | undefined {
	return styleNamed(PLACEHOLDER.exec(pattern)?.[1]);
}

/** The shop's pattern as plain text: its HTML tags removed and its character references decoded. */
function plainPattern(shopFormat: string): string {
	return decodeHTML(shopFormat.replace(/<[^>]*>/g, ''));
}

/**
 * The pattern to adopt from the shop's `moneyFormat`, as plain text (shops may wrap it in markup such as
 * `<span class=money>`, which must not reach a plain-text field): the shop's own when its first placeholder names
 * a style written here, else the default. A pattern without one would turn every price into the bare currency
 * sign.
 */
export function moneyFormatOf(shopFormat: string | null | undefined): string {
	const pattern = shopFormat ? plainPattern(shopFormat) : '';
	return styleOf(pattern) ? pattern : DEFAULT_MONEY_FORMAT;
}

/**
 * Writes cents as currency units with `precision` decimals, grouping the integer part by threes. Halfway values
 * round away from zero on the exact double (so 1.005 units, stored just below the half, gives "1.00"). A missing
 * or non-finite amount gives "0".
 */
export function formatWithDelimiters(
	cents: number | null | undefined,
	precision = 2,
	thousands = ',',
	decimal = '.'
): string {
	if (typeof cents !== 'number' || !Number.isFinite(cents)) {
		return '0';
	}
	const [whole = '', fraction] = (cents / 100).toFixed(precision).split('.');
	// Most prices have no group to mark, and the pattern is the costly part of a catalogue's prices.
	const grouped = whole.length > 3 ? whole.replace(/(\d)(?=(?:\d{3})+$)/g, `$1${thousands}`) : whole;
	return fraction === undefined ? grouped : `${grouped}${decimal}${fraction}`;
}

/**
 * The price text of an amount in currency units: the pattern (the default while none is given) with its first
 * placeholder replaced by the number in that placeholder's style; an unknown style writes no number. Any further
 * placeholder stays as it is.
 */
export function formatMoney(amount: number, format?: string | null): string {
	return moneyFormatter(format)(amount);
}

/** formatMoney with the pattern read once, for the prices of a whole catalogue. */
export function moneyFormatter(format?: string | null): (amount: number) => string {
	const pattern = format || DEFAULT_MONEY_FORMAT;
	const placeholder = PLACEHOLDER.exec(pattern);
	if (!placeholder) return () => pattern;
	const style = styleNamed(placeholder[1]);
	const head = pattern.slice(0, placeholder.index);
	const tail = pattern.slice(placeholder.index + placeholder[0].length);
	return (amount) =>
		head + (style ? formatWithDelimiters(amount * 100, style.decimals, style.thousands, style.decimal) : '') + tail;
}
