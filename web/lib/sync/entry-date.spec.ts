import { describe, expect, it } from 'vitest';
import { entryDateText, isLater, parseEntryDate } from './entry-date';

describe('entryDateText', () => {
	// 5 December: in day-first locales the local text would read back as 12 May.
	const now = new Date(2024, 11, 5, 16, 58, 7, 250);
	const wholeSecond = new Date(2024, 11, 5, 16, 58, 7).getTime();

	it.each(['en-US', 'en-GB', 'de-DE', 'fr-FR', 'ja-JP', 'ar-EG'])('in %s reads back to the same second', (locale) => {
		const read = parseEntryDate(entryDateText(now, locale));
		expect(Math.floor(read / 1000) * 1000).toBe(wholeSecond);
	});

	it('keeps the local form where the date parser reads it back, and writes ISO 8601 elsewhere', () => {
		expect(entryDateText(now, 'en-US')).toBe(now.toLocaleString('en-US'));
		expect(entryDateText(now, 'en-GB')).toBe(now.toISOString());
	});
});

describe('parseEntryDate', () => {
	it.each<[string | null | undefined, number]>([
		['2024-03-01T10:00:00.000Z', Date.UTC(2024, 2, 1, 10)],
		['12/17/2024, 4:58:07 PM', new Date(2024, 11, 17, 16, 58, 7).getTime()],
		['12/17/2024, 4:58:07\u202fPM', new Date(2024, 11, 17, 16, 58, 7).getTime()],
		['1/2/2024, 12:05:00 AM', new Date(2024, 0, 2, 0, 5).getTime()],
		['1/2/2024, 12:05:00 PM', new Date(2024, 0, 2, 12, 5).getTime()],
		['1/2/2024, 13:05:00 PM', Number.NaN],
		['17.12.2024, 16:58:07', Number.NaN],
		['', Number.NaN],
		[null, Number.NaN],
		[undefined, Number.NaN]
	])('%j', (text, expected) => {
		expect(parseEntryDate(text)).toBe(expected);
	});
});

describe('isLater', () => {
	it.each<[string | undefined, string | null | undefined, boolean]>([
		['2024-03-02T10:00:00Z', '2024-03-01T10:00:00.000Z', true],
		['2024-03-01T10:00:00Z', '2024-03-01T10:00:00.000Z', false],
		['2024-02-28T10:00:00Z', '2024-03-01T10:00:00.000Z', false],
		['2024-03-02T10:00:00Z', '3/1/2024, 10:00:00 AM', true],
		['2024-03-02T10:00:00Z', 'not a date', false],
		['2024-03-02T10:00:00Z', null, false],
		['2024-03-02T10:00:00Z', undefined, false],
		['not a date', '2024-03-01T10:00:00.000Z', false],
		[undefined, '2024-03-01T10:00:00.000Z', false]
	])('shop %j after entry %j: %s', (shop, entry, expected) => {
		expect(isLater(shop, entry)).toBe(expected);
	});
});
