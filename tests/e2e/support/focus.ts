// What the keyboard tests read of the window: where the focus is, what a key press on a button swaps in, and how a
// focus ring is drawn (its contrast, and whether anything clips it).
import type { Browser } from '../harness';
import { WAIT_MS } from '../harness';

declare global {
	interface Window {
		/** The button that `pressButton` pressed last. */
		kestrovaPressed?: HTMLElement;
	}
}

/** The focused element's name: its accessible label or its text, or its tag; "nothing" when the page's body has it. */
export const focusedName = (browser: Browser) =>
	browser.execute(() => {
		const focused = document.activeElement as HTMLElement | null;
		if (!focused || focused === document.body) return 'nothing';
		return focused.getAttribute('aria-label') ?? (focused.innerText.trim() || focused.tagName.toLowerCase());
	});

/** Whether the focused element is the first element matching `selector` or lies inside it. */
export const focusIsIn = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const content = document.querySelector(s);
		return !!content && !!document.activeElement && content.contains(document.activeElement);
	}, selector);

/** Presses the button of the page's content that reads `label` from the keyboard: focused, then Enter. */
export async function pressButton(browser: Browser, label: string): Promise<void> {
	await browser.execute((text: string) => {
		const button = Array.from(document.querySelectorAll<HTMLButtonElement>('main button')).find(
			(b) => b.innerText.trim() === text
		);
		if (!button) throw new Error(`no button reads ${text}`);
		window.kestrovaPressed = button;
		button.focus();
	}, label);
	await browser.keys(['Enter']);
}

/** Waits until the content that held the button pressed last has gone and `selector` shows in its place. */
export async function waitForSwap(browser: Browser, selector: string, timeout = WAIT_MS): Promise<void> {
	await browser.waitUntil(
		() => browser.execute((s: string) => !window.kestrovaPressed?.isConnected && !!document.querySelector(s), selector),
		{ timeout, timeoutMsg: `${selector} did not take the place of the content pressed` }
	);
}

/** Focuses the first element matching `selector` as the keyboard does (Shift+Tab away from it, Tab back). */
export async function focusByKeyboard(browser: Browser, selector: string): Promise<void> {
	await browser.execute((s: string) => document.querySelector<HTMLElement>(s)!.focus(), selector);
	await browser.keys(['Shift', 'Tab']);
	await browser.keys(['Tab']);
}

/**
 * The focused element's ring: its width, and its contrast with the element's own background and with what lies
 * around the element (the first background behind it). The colours are read as the page computes them.
 */
export const focusRing = (browser: Browser) =>
	browser.execute(() => {
		const focused = document.activeElement!;
		const rgb = (colour: string) => (colour.match(/[\d.]+/g) ?? []).map(Number);
		const luminance = (colour: string) => {
			const [r = 0, g = 0, b = 0] = rgb(colour).map((c) => {
				const s = c / 255;
				return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
			});
			return 0.2126 * r + 0.7152 * g + 0.0722 * b;
		};
		const contrast = (a: string, b: string) => {
			const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
			return Math.round(((light! + 0.05) / (dark! + 0.05)) * 100) / 100;
		};
		const opaque = (colour: string) => rgb(colour)[3] !== 0;
		const style = getComputedStyle(focused);
		let behind = focused.parentElement;
		while (behind && !opaque(getComputedStyle(behind).backgroundColor)) behind = behind.parentElement;
		const around = behind ? getComputedStyle(behind).backgroundColor : 'rgb(255, 255, 255)';
		return {
			style: style.outlineStyle,
			width: parseFloat(style.outlineWidth),
			againstOwn: contrast(style.outlineColor, style.backgroundColor),
			againstAround: contrast(style.outlineColor, around)
		};
	});

/**
 * How far the focused element's ring (its box grown by the outline's offset and width) reaches, and how much of it,
 * on each side, lies outside the box that an ancestor clips its content to (every ancestor whose overflow is not
 * visible, the window's own view included), in whole px.
 */
export const ringClipping = (browser: Browser) =>
	browser.execute(() => {
		const focused = document.activeElement!;
		const style = getComputedStyle(focused);
		const reach = style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
		const box = focused.getBoundingClientRect();
		const ring = { top: box.top - reach, right: box.right + reach, bottom: box.bottom + reach, left: box.left - reach };
		const clipped = { top: 0, right: 0, bottom: 0, left: 0 };
		const clip = (top: number, right: number, bottom: number, left: number) => {
			clipped.top = Math.max(clipped.top, Math.round(top - ring.top));
			clipped.right = Math.max(clipped.right, Math.round(ring.right - right));
			clipped.bottom = Math.max(clipped.bottom, Math.round(ring.bottom - bottom));
			clipped.left = Math.max(clipped.left, Math.round(left - ring.left));
		};
		for (let up = focused.parentElement; up && up !== document.documentElement; up = up.parentElement) {
			const { overflowX, overflowY } = getComputedStyle(up);
			if (overflowX === 'visible' && overflowY === 'visible') continue;
			// The padding box, without the scroll bars: where the content is cut.
			const edge = up.getBoundingClientRect();
			const left = edge.left + up.clientLeft;
			const top = edge.top + up.clientTop;
			clip(top, left + up.clientWidth, top + up.clientHeight, left);
		}
		clip(0, document.documentElement.clientWidth, document.documentElement.clientHeight, 0);
		return { reach, clipped };
	});
