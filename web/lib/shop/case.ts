// Case rules for slugs and metafield keys. Vendor slugs made here must equal the slugs of the vendor items that the
// sync looks up in Webflow, and the collection wizard derives metafield keys with toSnakeCase that the product query
// derives again from the stored key, so these rules are fixed: changing them orphans existing items and keys.
//
// lodash-es supplies the Latin letter table. Its own kebabCase/snakeCase are not used as they are: their word split
// also keeps English ordinals together ("1st" stays one word, here it is "1" and "st"), their deburring writes "ſ"
// as "s" (here "ss") and drops a wider set of combining marks than the three blocks removed here.
import { deburr } from 'lodash-es';

const LATIN_LETTER = /[\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u017f]/g;
const COMBINING_MARK = /[\u0300-\u036f\ufe20-\ufe23\u20d0-\u20f0]/g;
const APOSTROPHE = /['\u2019]/g;

// Character classes of the word split; letters are plain ASCII once deburred.
const CAPITAL = 'A-Z';
const SMALL = 'a-z';
const DIGIT = '0-9';
const SEPARATOR =
	'\\u0000-\\u002f\\u003a-\\u0040\\u005b-\\u0060\\u007b-\\u00bf\\u00d7\\u00f7\\u1680\\u180e\\u2000-\\u206f\\u3000\\ufeff';
const EMOJI_BASE = '\\u2700-\\u27bf\\u{10000}-\\u{10ffff}';
const OTHER = `[^${CAPITAL}${SMALL}${DIGIT}${SEPARATOR}${EMOJI_BASE}]`;

const capital = `[${CAPITAL}]`;
const small = `[${SMALL}]`;
const separator = `[${SEPARATOR}]`;
const capitalOrOther = `(?:${capital}|${OTHER})`;
const smallOrOther = `(?:${small}|${OTHER})`;
const flag = '[\\u{1f1e6}-\\u{1f1ff}]{2}';
const emojiFollowers = '[\\ufe0e\\ufe0f]?[\\u{1f3fb}-\\u{1f3ff}]?';
const emoji = `(?:${flag}|[${EMOJI_BASE}])${emojiFollowers}(?:\\u200d(?:${flag}|[^])${emojiFollowers})*`;

// Tried in this order at each position; a character where none matches is skipped.
const WORD = new RegExp(
	[
		`${capital}?${small}+(?=${separator}|${capital}|$)`,
		`${capitalOrOther}+(?=${separator}|${capital}${smallOrOther}|$)`,
		`${capital}?${smallOrOther}+`,
		`${capital}+`,
		`[${DIGIT}]+`,
		emoji
	].join('|'),
	'gu'
);

function deburrLetter(letter: string): string {
	// The long s is two letters in the German spelling it stands for.
	return letter === '\u017f' ? 'ss' : deburr(letter);
}

/** The words of a text, after deburring and dropping apostrophes, in their original case. */
function caseWords(text: string | null | undefined): string[] {
	const plain = (text ?? '').replace(LATIN_LETTER, deburrLetter).replace(COMBINING_MARK, '').replace(APOSTROPHE, '');
	return plain.match(WORD) ?? [];
}

function joinLowerCase(text: string | null | undefined, joiner: string): string {
	return caseWords(text)
		.map((word) => word.toLowerCase())
		.join(joiner);
}

/** "Café Déjà" → "cafe-deja"; the slug of a vendor item. */
export function toKebabCase(text?: string | null): string {
	return joinLowerCase(text, '-');
}

/** "Care Instructions" → "care_instructions"; metafield keys and namespaces. */
export function toSnakeCase(text?: string | null): string {
	return joinLowerCase(text, '_');
}
