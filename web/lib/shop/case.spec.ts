import { describe, expect, it } from 'vitest';
import { toKebabCase, toSnakeCase } from './case';

describe('toKebabCase and toSnakeCase', () => {
	it.each([
		['Care Instructions', 'care-instructions', 'care_instructions'],
		['XMLHttp', 'xml-http', 'xml_http'],
		['Café Déjà', 'cafe-deja', 'cafe_deja'],
		['ABC123', 'abc-123', 'abc_123'],
		['iPhone 15 Pro', 'i-phone-15-pro', 'i_phone_15_pro'],
		["L'Oréal", 'l-oreal', 'l_oreal'],
		["Levi's", 'levis', 'levis'],
		['3M', '3-m', '3_m'],
		['H&M', 'h-m', 'h_m'],
		['Nike, Inc.', 'nike-inc', 'nike_inc'],
		['Straße', 'strasse', 'strasse'],
		['Size (cm)', 'size-cm', 'size_cm'],
		['under_score', 'under-score', 'under_score'],
		['Brand™', 'brand™', 'brand™'],
		['Москва', 'москва', 'москва']
	])('%s → %s, %s', (input, kebab, snake) => {
		expect(toKebabCase(input)).toBe(kebab);
		expect(toSnakeCase(input)).toBe(snake);
	});

	it.each([
		// No words at all: a vendor named by a lone sign gets the empty slug.
		['&', ''],
		[' -_ ./', ''],
		['', ''],
		[undefined, ''],
		[null, ''],
		['×÷§', ''],
		// Typographic apostrophe and the one that ŉ deburrs to are dropped too.
		['Levi\u2019s', 'levis'],
		['\u0149', 'n'],
		// Ordinals are not kept together: digits always make a word of their own.
		['1st Place', '1-st-place'],
		['2ND', '2-nd'],
		['foo123bar', 'foo-123-bar'],
		// Capital runs and case changes.
		['fooBar', 'foo-bar'],
		['FOOBar', 'foo-bar'],
		['already-kebab_case', 'already-kebab-case'],
		// Other scripts: a capital run absorbs other letters only up to a capital that starts a new word.
		['AЖB1', 'aж-b-1'],
		['ΑΘΗΝΑ Shop', 'αθηνα-shop'],
		['İstanbul', 'istanbul'],
		['a\u3000b\u2014c\ufeffd', 'a-b-c-d'],
		// Combining marks of the three removed blocks go; others stay with their letter.
		['e\u0301te\u0301', 'ete'],
		['a\ufe20b\u20d0c', 'abc'],
		['e\u20f1', 'e\u20f1'],
		['e\ufe24', 'e\ufe24'],
		// Emoji: variation selector and skin tone stay on their base, a flag is one word, joined sequences too.
		['I ❤️ NY', 'i-❤️-ny'],
		['👍🏽ok', '👍🏽-ok'],
		['🇩🇪🇫🇷', '🇩🇪-🇫🇷'],
		['👨‍👩‍👧 family', '👨‍👩‍👧-family']
	])('toKebabCase(%j) = %j', (input, expected) => {
		expect(toKebabCase(input)).toBe(expected);
	});

	it('writes every Latin-1 and Latin Extended-A letter as its base letter, with the listed exceptions', () => {
		const exceptions: Record<string, string> = {
			Æ: 'Ae', æ: 'ae', Ð: 'D', ð: 'd', Ø: 'O', ø: 'o', Þ: 'Th', þ: 'th', ß: 'ss', Đ: 'D', đ: 'd', Ħ: 'H',
			ħ: 'h', ı: 'i', Ĳ: 'IJ', ĳ: 'ij', ĸ: 'k', Ŀ: 'L', ŀ: 'l', Ł: 'L', ł: 'l', ŉ: "'n", Ŋ: 'N', ŋ: 'n',
			Œ: 'Oe', œ: 'oe', Ŧ: 'T', ŧ: 't', ſ: 'ss'
		};
		const wrong: string[] = [];
		for (let code = 0xc0; code <= 0x17f; code++) {
			if (code === 0xd7 || code === 0xf7) {
				continue;
			}
			const letter = String.fromCodePoint(code);
			const base = exceptions[letter] ?? letter.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
			const expected = base.replace("'", '').toLowerCase();
			expect(expected).toMatch(/^[a-z]+$/);
			if (toKebabCase(letter) !== expected) {
				wrong.push(`${letter} → ${toKebabCase(letter)}, not ${expected}`);
			}
		}
		expect(wrong).toEqual([]);
	});

	it('changes nothing when applied to its own result, for text of U+0020–U+017F', () => {
		// A key the collection wizard derived is derived again by the product query: both must agree.
		let seed = 7;
		const random = (below: number) => {
			seed = (seed * 1103515245 + 12345) % 2 ** 31;
			return seed % below;
		};
		for (let sample = 0; sample < 400; sample++) {
			const text = Array.from({ length: 1 + random(24) }, () => String.fromCodePoint(0x20 + random(0x160))).join('');
			for (const rule of [toKebabCase, toSnakeCase]) {
				const once = rule(text);
				expect(rule(once), JSON.stringify(text)).toBe(once);
			}
		}
	});
});
