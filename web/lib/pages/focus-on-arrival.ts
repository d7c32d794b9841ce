// Content that takes the place of the content the focus was in (a wizard step after "Confirm" or "Next Step", the
// sync panel after a sync, the wizard after a reset of the settings): the focused button went with the old content,
// so the focus fell to the page's body, and the next Tab would start again from the top of the window. The new
// content takes the focus instead, and Tab goes on from there. Focus that is somewhere in the page stays where it is.
import type { Action } from 'svelte/action';

/**
 * Svelte action for the root of such content: when it is mounted while nothing holds the focus, it focuses the
 * content's first heading, or the root itself. Either is focusable by script only (tab index -1), so Tab goes on to
 * the content's first control.
 */
export const focusOnArrival: Action<HTMLElement> = (root) => {
	const focused = document.activeElement;
	if (focused && focused !== document.body) return;
	const target = root.querySelector<HTMLElement>('h1, h2, h3, h4, h5, h6') ?? root;
	if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
	target.focus();
};
