// Desktop notifications through the page's own Notification, which the host replaces in every page with one that
// forwards to its notification commands.
import { invoke } from './core';

export interface NotificationOptions {
	title: string;
	body?: string;
}

export type PermissionAnswer = 'granted' | 'denied' | 'default' | 'prompt';

function pageNotification(): typeof Notification {
	const found = window.Notification;
	if (!found) {
		throw new Error('Notifications are missing: this page must be opened by the desktop app.');
	}
	return found;
}

/**
 * Whether notifications may be shown: the page's permission state once it is settled, else the host's answer
 * (false and null, "cannot tell", both count as no).
 */
export async function isPermissionGranted(): Promise<boolean> {
	const state = pageNotification().permission;
	if (state !== 'default') {
		return state === 'granted';
	}
	return (await invoke<boolean | null>('plugin:notification|is_permission_granted')) === true;
}

/** Asks for the permission; resolves with the answer as the host gave it. */
export function requestPermission(): Promise<PermissionAnswer> {
	return pageNotification().requestPermission() as Promise<PermissionAnswer>;
}

/** Shows a notification and returns at once; a notification that cannot be shown goes unnoticed. */
export function sendNotification(options: NotificationOptions | string): void {
	const { title, ...rest } = typeof options === 'string' ? { title: options } : options;
	// A copy: the page's Notification freezes the options it is given.
	new (pageNotification())(title, { ...rest });
}
