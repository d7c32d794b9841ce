// Icons in the desktop's status bar (the tray). Activating an icon, or choosing the one entry of its menu (titled
// with its tooltip), calls its action once.
import { IpcChannel, Resource, invoke } from './core';

/**
 * Whether a failed `TrayIcon.new` failed because the desktop shows no status-bar icons at all (no status-bar host
 * on the session bus), not because of the icon itself.
 */
export function isNoStatusBarHost(error: unknown): boolean {
	return typeof error === 'string' && error.includes('cannot show the status-bar icon: the desktop has no status-bar host');
}

/**
 * A path text (a file of this interface such as "./icons/icon.ico", or an absolute path of a file of the app's
 * resource directory) or the image's bytes.
 */
export type TrayIconImage = string | Uint8Array | ArrayBuffer | number[];

/** What an icon's action receives for each click. */
export interface TrayIconEvent {
	event: 'click';
	/** The id of the icon that was clicked. */
	id: string;
}

export interface TrayIconOptions {
	/** Names the icon; a later icon with the same id takes this one's place. The host picks one when absent. */
	id?: string;
	icon: TrayIconImage;
	tooltip?: string;
	action?: (event: TrayIconEvent) => void;
}

// Bytes travel as a list of numbers inside the JSON arguments.
function imageArg(icon: TrayIconImage): string | number[] {
	if (typeof icon === 'string' || Array.isArray(icon)) {
		return icon;
	}
	return Array.from(icon instanceof ArrayBuffer ? new Uint8Array(icon) : icon);
}

/** An icon in the status bar; `close()` removes it. */
export class TrayIcon extends Resource {
	readonly id: string;

	private constructor(rid: number, id: string) {
		super(rid);
		this.id = id;
	}

	static async new(options: TrayIconOptions): Promise<TrayIcon> {
		const handler = new IpcChannel<TrayIconEvent>();
		if (options.action) {
			handler.onmessage = options.action;
		}
		const [rid, id] = await invoke<[number, string]>('plugin:tray|new', {
			options: { id: options.id, icon: imageArg(options.icon), tooltip: options.tooltip },
			handler
		});
		return new TrayIcon(rid, id);
	}
}
