// Shop values shaped for the Webflow field they are mapped to: a metafield by its own type and the Webflow field's
// type, a value read by path unchanged.
import { fileRecordList, fileRecord, type FileRecord, type ReferencedFile } from './file-record';
import { richTextToHtml } from './rich-text';

/** One entry of a node's `metafields` list as the product query selects it. */
export interface Metafield {
	/** The shop's metafield type name, e.g. "single_line_text_field" or "list.file_reference". */
	type: string;
	/** Text; JSON text for the structured types. */
	value?: string | null;
	key: string;
	namespace: string;
	/** The file a single file reference points to. */
	reference?: ReferencedFile | null;
	/** The files of a file list, at most its first ten. */
	references?: { nodes: (ReferencedFile | null)[] } | null;
}

/** What a metafield writes into a Webflow field; null writes nothing. */
export type FieldValue = string | number | boolean | FileRecord | FileRecord[] | null;

type Conversion = (value: string, metafield: Metafield) => FieldValue;

const asIs: Conversion = (value) => value;

/**
 * A number in plain decimal notation with the digits of its shortest form: 2 → "2", 2.5 → "2.5", 5e-7 →
 * "0.0000005", 1e21 → "1000000000000000000000"; never an exponent.
 */
export function plainDecimal(number: number): string {
	const text = String(number);
	const parts = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
	if (!parts) return text;
	const [, sign = '', first = '', rest = '', exponent = '0'] = parts;
	const digits = first + rest;
	// Where the decimal point falls, counted in digits from the first one. Script writes an exponent only for
	// magnitudes below 1e-6 or from 1e21 on, so the point lies before the digits or after all of them.
	const point = 1 + Number(exponent);
	if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`;
	return sign + digits + '0'.repeat(point - digits.length);
}

/** A measurement: {"value": 2.0, "unit": "kg"} → "2 kg" (a number in its shortest plain decimal form). */
const measurement: Conversion = (value) => {
	const parsed = JSON.parse(value) as { value: unknown; unit: unknown };
	const amount = typeof parsed.value === 'number' ? plainDecimal(parsed.value) : String(parsed.value);
	return `${amount} ${String(parsed.unit)}`;
};

/** A number metafield for a Number field, which takes a JSON number; text that is no finite number writes nothing. */
const number: Conversion = (value) => {
	const parsed = value.trim() === '' ? Number.NaN : Number(value);
	return Number.isFinite(parsed) ? parsed : null;
};

/** An amount with its currency: {"amount": "19.99", "currency_code": "EUR"} → "19.99 EUR". */
const money: Conversion = (value) => {
	const parsed = JSON.parse(value) as { amount?: unknown; currency_code?: unknown };
	if (parsed.amount === undefined || parsed.amount === null) {
		return null;
	}
	const amount = String(parsed.amount);
	return typeof parsed.currency_code === 'string' && parsed.currency_code !== ''
		? `${amount} ${parsed.currency_code}`
		: amount;
};

const fileReference: Conversion = (value, metafield) => fileRecord(value, metafield.reference);

const fileReferenceList: Conversion = (value, metafield) =>
	fileRecordList(JSON.parse(value) as string[], metafield.references?.nodes ?? []);

const ANY_FIELD = '*';

// metafield type → Webflow field type (or any) → conversion; every pairing not listed writes nothing.
const CONVERSIONS: Readonly<Record<string, Readonly<Record<string, Conversion>>>> = {
	boolean: { Switch: (value) => value === 'true' },
	color: { Color: asIs },
	date: { DateTime: asIs, Date: asIs },
	date_time: { DateTime: asIs, Date: asIs },
	dimension: { PlainText: measurement },
	volume: { PlainText: measurement },
	weight: { PlainText: measurement },
	multi_line_text_field: { PlainText: asIs },
	single_line_text_field: { PlainText: asIs },
	number_decimal: { Number: number },
	number_integer: { Number: number },
	url: { PlainText: asIs, Link: asIs, Url: asIs },
	rich_text_field: { RichText: (value) => richTextToHtml(value) },
	file_reference: { [ANY_FIELD]: fileReference },
	'list.file_reference': { [ANY_FIELD]: fileReferenceList },
	'list.single_line_text_field': { PlainText: (value) => (JSON.parse(value) as string[]).join(', ') },
	money: { PlainText: money }
};

function conversionFor(metafieldType: string, webflowType: string): Conversion | undefined {
	if (!Object.hasOwn(CONVERSIONS, metafieldType)) {
		return undefined;
	}
	const byField = CONVERSIONS[metafieldType] ?? {};
	if (Object.hasOwn(byField, ANY_FIELD)) {
		return byField[ANY_FIELD];
	}
	return Object.hasOwn(byField, webflowType) ? byField[webflowType] : undefined;
}

/**
 * The value a metafield writes into a Webflow field of type `webflowType` (the mapping's `type`), or null for
 * nothing: an empty metafield, a pairing of types that is not converted, a video file. A structured value that is
 * not valid JSON rejects with the parse error.
 */
export async function clearUpMetafieldValue(metafield: Metafield, webflowType: string): Promise<FieldValue> {
	const { value } = metafield;
	if (value === undefined || value === null || value === '') {
		return null;
	}
	const conversion = conversionFor(metafield.type, webflowType);
	return conversion ? conversion(value, metafield) : null;
}

/** A value read by path is written as it is, whatever the Webflow field's type. */
export async function clearUpFieldValue<T>(value: T, _webflowType: string): Promise<T> {
	return value;
}
