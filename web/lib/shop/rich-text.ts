// The shop's rich-text JSON (a "root" node of paragraphs, headings, lists and links holding text nodes) written as
// HTML for Webflow rich-text fields. Elements follow each other with no white space in between.

export interface RichTextNode {
	type?: string;
	children?: RichTextNode[];
	/** heading */
	level?: number;
	/** list: "ordered" or "unordered" */
	listType?: string;
	/** link */
	url?: string | null;
	title?: string | null;
	target?: string | null;
	/** text */
	value?: string | null;
	bold?: boolean;
	italic?: boolean;
}

export type RichText = RichTextNode | RichTextNode[];

const ESCAPES: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Makes shop text safe inside element content and double-quoted attribute values. */
function escapeHtml(text: string): string {
	return text.replace(/[&<>"]/g, (char) => ESCAPES[char] ?? char);
}

function attributes(node: RichTextNode): string {
	const named: [string, string | null | undefined][] = [
		['href', node.url],
		['title', node.title],
		['target', node.target]
	];
	return named
		.filter((entry): entry is [string, string] => entry[1] !== undefined && entry[1] !== null)
		.map(([name, value]) => ` ${name}="${escapeHtml(String(value))}"`)
		.join('');
}

function element(tag: string, node: RichTextNode, attrs = ''): string {
	// A container without a children list writes nothing at all, not even its tags.
	if (!Array.isArray(node.children)) {
		return '';
	}
	return `<${tag}${attrs}>${nodesToHtml(node.children)}</${tag}>`;
}

function textToHtml(node: RichTextNode): string {
	const text = escapeHtml(String(node.value ?? ''));
	if (node.bold) {
		return `<strong>${text}</strong>`;
	}
	return node.italic ? `<em>${text}</em>` : text;
}

/** A heading's tag: h1 to h6 for a level that is one digit from 1 to 6; any other level gives a paragraph. */
function headingTag(level: unknown): string {
	const text = String(level);
	return /^[1-6]$/.test(text) ? `h${text}` : 'p';
}

function nodeToHtml(node: RichTextNode): string {
	switch (node.type) {
		case 'paragraph':
			return element('p', node);
		case 'heading':
			return element(headingTag(node.level), node);
		case 'list':
			return element(node.listType === 'ordered' ? 'ol' : 'ul', node);
		case 'list-item':
			return element('li', node);
		case 'link':
			return element('a', node, attributes(node));
		case 'text':
			return textToHtml(node);
		default:
			return '';
	}
}

function nodesToHtml(nodes: RichTextNode[]): string {
	return nodes.map(nodeToHtml).join('');
}

/**
 * HTML of rich text given as JSON text or already parsed. A root node gives its children (nothing when it has
 * none); node types other than the six written here give nothing. Text and attribute values are escaped.
 * Invalid JSON text throws its parse error.
 */
export function richTextToHtml(richText: string | RichText): string {
	const parsed = (typeof richText === 'string' ? JSON.parse(richText) : richText) as RichText;
	if (Array.isArray(parsed)) {
		return nodesToHtml(parsed);
	}
	if (parsed.type === 'root') {
		return Array.isArray(parsed.children) ? nodesToHtml(parsed.children) : '';
	}
	return nodeToHtml(parsed);
}
