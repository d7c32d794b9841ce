// What the pages' end-to-end tests measure of how the window draws: overlaps, lines, switch states.
import type { Browser } from '../harness';

/** The top of the line on which `text` is drawn inside the first element matching `selector`. */
export const lineTopOf = (browser: Browser, selector: string, text: string) =>
	browser.execute(
		(s: string, wanted: string) => {
			const root = document.querySelector(s);
			if (!root) return null;
			const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
			for (let node = walker.nextNode(); node; node = walker.nextNode()) {
				const at = node.textContent?.indexOf(wanted) ?? -1;
				if (at < 0) continue;
				const range = document.createRange();
				range.setStart(node, at);
				range.setEnd(node, at + wanted.length);
				return range.getClientRects()[0]?.top ?? null;
			}
			return null;
		},
		selector,
		text
	);

/** Whether the box of `a` and the content box (inside the padding) of `b`, both inside `within`, overlap. */
export const overlaps = (browser: Browser, within: string, a: string, b: string) =>
	browser.execute(
		(w: string, first: string, second: string) => {
			const scope = document.querySelector(w);
			const one = scope?.querySelector(first)?.getBoundingClientRect();
			const other = scope?.querySelector(second);
			if (!one || !other) throw new Error(`${first} or ${second} is missing in ${w}`);
			const box = other.getBoundingClientRect();
			const pad = getComputedStyle(other);
			const left = box.left + parseFloat(pad.paddingLeft);
			const right = box.right - parseFloat(pad.paddingRight);
			const top = box.top + parseFloat(pad.paddingTop);
			const bottom = box.bottom - parseFloat(pad.paddingBottom);
			return one.left < right && left < one.right && one.top < bottom && top < one.bottom;
		},
		within,
		a,
		b
	);

/** Each switch's state with its track colour and the knob's colour and shift, in document order. */
export const switchLooks = (browser: Browser, selector: string) =>
	browser.execute(
		(s: string) =>
			Array.from(document.querySelectorAll(s), (button) => {
				const knob = getComputedStyle(button, '::before');
				return {
					on: button.getAttribute('aria-checked') === 'true',
					track: getComputedStyle(button).backgroundColor,
					knob: knob.backgroundColor,
					shift: new DOMMatrix(knob.transform === 'none' ? undefined : knob.transform).m41
				};
			}),
		selector
	);

/** The box of the first element matching `selector` (width, height) and of its content, inside the padding. */
export const boxOf = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const element = document.querySelector(s);
		if (!element) throw new Error(`no ${s}`);
		const box = element.getBoundingClientRect();
		const style = getComputedStyle(element);
		return {
			width: box.width,
			height: box.height,
			contentWidth: box.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
			contentHeight: box.height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)
		};
	}, selector);

/** The font size of the first element matching `selector` and the tops of the lines its text is drawn on. */
export const linesOf = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const element = document.querySelector(s);
		if (!element) throw new Error(`no ${s}`);
		const range = document.createRange();
		range.selectNodeContents(element);
		const tops = [...new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top)))].sort((a, b) => a - b);
		return { fontSize: parseFloat(getComputedStyle(element).fontSize), tops };
	}, selector);

/** How far the box of `inner` reaches out of the content box (inside the padding) of `outer` on each side, in whole px. */
export const overreach = (browser: Browser, outer: string, inner: string) =>
	browser.execute(
		(o: string, i: string) => {
			const frame = document.querySelector(o);
			const box = frame?.querySelector(i)?.getBoundingClientRect();
			if (!frame || !box) throw new Error(`${i} is missing in ${o}`);
			const edge = frame.getBoundingClientRect();
			const pad = getComputedStyle(frame);
			const out = (px: number) => Math.max(0, Math.round(px));
			return {
				top: out(edge.top + parseFloat(pad.paddingTop) - box.top),
				right: out(box.right - (edge.right - parseFloat(pad.paddingRight))),
				bottom: out(box.bottom - (edge.bottom - parseFloat(pad.paddingBottom))),
				left: out(edge.left + parseFloat(pad.paddingLeft) - box.left)
			};
		},
		outer,
		inner
	);

/** The vertical middles of the icon of the first element matching `selector` and of its text. */
export const iconAndTextMiddles = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const element = document.querySelector(s);
		const icon = element?.querySelector('svg, img')?.getBoundingClientRect();
		if (!element || !icon) throw new Error(`no ${s} with an icon`);
		const range = document.createRange();
		const text = Array.from(element.childNodes).find((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim());
		if (!text) throw new Error(`no text in ${s}`);
		range.selectNodeContents(text);
		const words = range.getBoundingClientRect();
		return { icon: icon.top + icon.height / 2, text: words.top + words.height / 2 };
	}, selector);

/** The space between the first element matching `selector` and the left and right edges of the window, in whole px. */
export const sideMargins = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const element = document.querySelector(s);
		if (!element) throw new Error(`no ${s}`);
		const box = element.getBoundingClientRect();
		return { left: Math.round(box.left), right: Math.round(document.documentElement.clientWidth - box.right) };
	}, selector);

/**
 * How the first link matching `selector` that leads back to the sites page looks: its text's colour, size and
 * weight, its icon's size, whether icon and text share a middle (within 1 px) and the space between them.
 */
export const backLinkLook = (browser: Browser, selector = 'a[href="/app"]:not(.logo)') =>
	browser.execute((s: string) => {
		const link = document.querySelector(s);
		const icon = link?.querySelector('svg')?.getBoundingClientRect();
		const text = link && Array.from(link.childNodes).find((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim());
		if (!link || !icon || !text) throw new Error(`no ${s} with an icon and a text`);
		const range = document.createRange();
		range.selectNodeContents(text);
		const words = range.getBoundingClientRect();
		const style = getComputedStyle(link);
		return {
			colour: style.color,
			size: style.fontSize,
			weight: style.fontWeight,
			icon: `${Math.round(icon.width)}x${Math.round(icon.height)}`,
			level: Math.abs(icon.top + icon.height / 2 - (words.top + words.height / 2)) <= 1,
			gap: Math.round(words.left - icon.right)
		};
	}, selector);

/** The look of "Back to projects" on every page that offers it, as the sync panel draws it. */
export const BACK_LINK_LOOK = { colour: 'rgb(32, 21, 21)', size: '12.8px', weight: '700', icon: '16x16', level: true, gap: 4 };
