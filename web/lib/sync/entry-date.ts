// The date kept in an item index entry after a creation, and the reading of entry dates when the sync decides
// whether a shop record changed since. A new entry gets the local date-and-time text only where the date parser
// reads it back to the same second; elsewhere (most locales, and the narrow space that newer locale data puts
// before AM/PM) it gets ISO 8601. Files of earlier versions hold the US English form, which is read as well.

const US_DATE_TIME = /^(\d{1,2})\/(\d{1,2})\/(\d{4}),?\s+(\d{1,2}):(\d{2}):(\d{2})\s*([AP]M)$/i;

/** "12/17/2024, 4:58:00 PM" (local time) as milliseconds since the epoch, or NaN. */
function parseUsDateTime(text: string): number {
	const match = US_DATE_TIME.exec(text.trim());
	if (!match) return Number.NaN;
	const [month, day, year, hour, minute, second] = match.slice(1, 7).map(Number) as [
		number, number, number, number, number, number
	];
	if (hour < 1 || hour > 12) return Number.NaN;
	const hour24 = (hour % 12) + (match[7]?.toUpperCase() === 'PM' ? 12 : 0);
	return new Date(year, month - 1, day, hour24, minute, second).getTime();
}

/** An entry's date as milliseconds since the epoch; NaN when it is missing or no date. */
export function parseEntryDate(text: string | null | undefined): number {
	if (typeof text !== 'string') return Number.NaN;
	const parsed = Date.parse(text);
	return Number.isNaN(parsed) ? parseUsDateTime(text) : parsed;
}

/** The date text of an entry made now. */
export function entryDateText(now = new Date(), locale?: string): string {
	const local = now.toLocaleString(locale);
	const wholeSecond = Math.floor(now.getTime() / 1000) * 1000;
	return Date.parse(local) === wholeSecond ? local : now.toISOString();
}

/** Whether the shop's modification time is strictly later than the entry's date; false when either is no date. */
export function isLater(shopTime: string | null | undefined, entryDate: string | null | undefined): boolean {
	const shop = typeof shopTime === 'string' ? Date.parse(shopTime) : Number.NaN;
	const entry = parseEntryDate(entryDate);
	return !Number.isNaN(shop) && !Number.isNaN(entry) && shop > entry;
}
