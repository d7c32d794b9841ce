import { describe, expect, it } from 'vitest';
import { richTextToHtml, type RichTextNode } from './rich-text';

const text = (value: string, marks: Partial<RichTextNode> = {}): RichTextNode => ({ type: 'text', value, ...marks });
const root = (...children: RichTextNode[]): RichTextNode => ({ type: 'root', children });

describe('richTextToHtml', () => {
	it('writes the shop JSON text of a paragraph with plain and bold text', () => {
		const json = JSON.stringify(
			root({ type: 'paragraph', children: [text('Hello '), text('world', { bold: true })] })
		);
		expect(richTextToHtml(json)).toBe('<p>Hello <strong>world</strong></p>');
	});

	it('writes an ordered list of two items', () => {
		const item = (value: string): RichTextNode => ({ type: 'list-item', children: [text(value)] });
		const list: RichTextNode = { type: 'list', listType: 'ordered', children: [item('One'), item('Two')] };
		expect(richTextToHtml(root(list))).toBe('<ol><li>One</li><li>Two</li></ol>');
	});

	it.each<[string, RichTextNode, string]>([
		['heading level 2', { type: 'heading', level: 2, children: [text('Care')] }, '<h2>Care</h2>'],
		['heading level 4', { type: 'heading', level: 4, children: [] }, '<h4></h4>'],
		// The level becomes part of a tag name only as one digit from 1 to 6.
		['heading level 1', { type: 'heading', level: 1, children: [text('T')] }, '<h1>T</h1>'],
		['heading level 6', { type: 'heading', level: 6, children: [text('T')] }, '<h6>T</h6>'],
		['heading level 0', { type: 'heading', level: 0, children: [text('T')] }, '<p>T</p>'],
		['heading level 7', { type: 'heading', level: 7, children: [text('T')] }, '<p>T</p>'],
		['heading level 2.5', { type: 'heading', level: 2.5, children: [text('T')] }, '<p>T</p>'],
		['heading without level', { type: 'heading', children: [text('T')] }, '<p>T</p>'],
		[
			'heading whose level carries markup',
			{ type: 'heading', level: '1 onclick=alert(1)' as unknown as number, children: [text('T')] },
			'<p>T</p>'
		],
		['unordered list', { type: 'list', listType: 'unordered', children: [] }, '<ul></ul>'],
		['list without listType', { type: 'list', children: [{ type: 'list-item', children: [] }] }, '<ul><li></li></ul>'],
		[
			'link with every attribute',
			{ type: 'link', url: 'https://x.test/a', title: 'A', target: '_blank', children: [text('go')] },
			'<a href="https://x.test/a" title="A" target="_blank">go</a>'
		],
		['link with url only', { type: 'link', url: '/b', children: [text('b')] }, '<a href="/b">b</a>'],
		[
			'link with null title',
			{ type: 'link', url: '/c', title: null, target: '_self', children: [] },
			'<a href="/c" target="_self"></a>'
		],
		['link with empty title', { type: 'link', url: '/d', title: '', children: [] }, '<a href="/d" title=""></a>'],
		['link without any attribute', { type: 'link', children: [text('e')] }, '<a>e</a>'],
		['italic text', text('soft', { italic: true }), '<em>soft</em>'],
		['bold and italic text', text('both', { bold: true, italic: true }), '<strong>both</strong>'],
		['text without value', { type: 'text' }, ''],
		['unknown node type', { type: 'image', children: [text('lost')] }, ''],
		['node without type', { children: [text('lost')] }, ''],
		// Containers without a children list write nothing, not even empty tags.
		['paragraph without children', { type: 'paragraph' }, ''],
		['heading without children', { type: 'heading', level: 1 }, ''],
		['list without children', { type: 'list', listType: 'ordered' }, ''],
		['list item without children', { type: 'list-item' }, ''],
		['link without children', { type: 'link', url: '/x' }, '']
	])('%s', (_name, node, expected) => {
		expect(richTextToHtml(root(node))).toBe(expected);
	});

	it.each<[string, RichTextNode, string]>([
		['a root with an empty children list', root(), ''],
		['a root without children', { type: 'root' }, ''],
		['a paragraph given directly', { type: 'paragraph', children: [text('p')] }, '<p>p</p>']
	])('writes %s', (_name, input, expected) => {
		expect(richTextToHtml(input)).toBe(expected);
		expect(richTextToHtml(JSON.stringify(input))).toBe(expected);
	});

	it('writes a list of nodes one after another, a root inside it counting as an unknown node', () => {
		const nodes = [{ type: 'paragraph', children: [text('a')] }, root(text('hidden')), text('b', { bold: true })];
		expect(richTextToHtml(nodes)).toBe('<p>a</p><strong>b</strong>');
	});

	it('escapes markup characters in text and attribute values', () => {
		const paragraph: RichTextNode = {
			type: 'paragraph',
			children: [
				text('Size < 10 & "big" > 5, it\'s fine'),
				text('<b>', { bold: true }),
				{
					type: 'link',
					url: 'https://x.test/?a=1&b="2"',
					title: 'Say "hi" <now>',
					target: '_blank',
					children: [text('R&D')]
				}
			]
		};
		expect(richTextToHtml(root(paragraph))).toBe(
			'<p>Size &lt; 10 &amp; &quot;big&quot; &gt; 5, it\'s fine<strong>&lt;b&gt;</strong>' +
				'<a href="https://x.test/?a=1&amp;b=&quot;2&quot;" title="Say &quot;hi&quot; &lt;now&gt;" target="_blank">' +
				'R&amp;D</a></p>'
		);
	});

	it('throws the parse error of text that is not JSON', () => {
		expect(() => richTextToHtml('{"type": "root", ')).toThrow(SyntaxError);
	});
});
