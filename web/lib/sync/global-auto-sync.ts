// The global start of auto-sync from the sites page: every site whose switch is on, 72 seconds apart, behind one
// shared status-bar icon whose click stops them all. Signing out removes the icon (each site's controller ends
// itself); a start that a sign-out overtook shows nothing, hides nothing and starts no site.
import { sendNotification } from '$lib/host/notification';
import type { TrayIcon } from '$lib/host/tray';
import { hide, show } from '$lib/host/window';
import { accountSignal } from '$lib/shop/sign-out';
import type { SiteRecord } from '$lib/shop/site-records';
import { AutoSyncStore, startUnawaited } from './auto-sync';
import { notificationsAllowed, notificationText } from './notifications';
import { createStatusIcon } from './status-icon';

export const GLOBAL_ICON_ID = 'auto-sync-global';

const controllerOf = (site: SiteRecord) => (site.autoSyncStore instanceof AutoSyncStore ? site.autoSyncStore : null);

/**
 * Starts every site of the list that has a controller and its switch on, the n-th of them after n × 72 s, with
 * notifications on and a 5-minute interval; hides the window and announces the start when notifications are
 * allowed. Resolves once the sites are started, not when their runs end.
 */
export async function startGlobalAutoSync(sites: readonly SiteRecord[]): Promise<void> {
	// Taken before the icon is waited for: a sign-out meanwhile (even in the same task) ends the start there.
	const account = accountSignal();
	if (account.aborted) return;
	let icon: TrayIcon | null = null;
	const removeIcon = (): boolean => {
		account.removeEventListener('abort', removeIcon);
		const shown = icon;
		icon = null;
		if (shown) startUnawaited(shown.close());
		return shown !== null;
	};
	const iconClicked = () => {
		startUnawaited(show());
		if (!removeIcon()) return;
		for (const site of sites) {
			const controller = controllerOf(site);
			if (controller) startUnawaited(controller.disableAutoSyncGlobal());
		}
	};
	icon = await createStatusIcon(GLOBAL_ICON_ID, 'Disable autosync', iconClicked);
	if (account.aborted) {
		removeIcon();
		return;
	}
	account.addEventListener('abort', removeIcon);

	const started: string[] = [];
	for (const site of sites) {
		const controller = controllerOf(site);
		if (!controller || site.isAutoSyncEnabled !== true) continue;
		startUnawaited(controller.enableAutoSyncGlobal(2 * started.length, 5, true));
		started.push(controller.name);
	}
	startUnawaited(hide());
	if (await notificationsAllowed()) {
		sendNotification({
			title: notificationText.globalEnabledTitle,
			body: notificationText.globalEnabledBody(started)
		});
	}
}
