// The interface's small drawings, each a view box and its shapes. Colours are given per shape; "currentColor"
// follows the text colour of where the icon sits.

export interface IconShape {
	d: string;
	fill?: string;
	stroke?: string;
	strokeWidth?: number;
	/** "evenodd" cuts inner shapes out of the outer one. */
	fillRule?: 'evenodd';
}

export interface IconDrawing {
	width: number;
	height: number;
	shapes: IconShape[];
	/** A rounded square behind the shapes. */
	backdrop?: { fill: string; radius: number };
}

const line = (d: string, stroke = 'currentColor', strokeWidth = 1.6): IconShape => ({ d, stroke, strokeWidth, fill: 'none' });

export const icons = {
	/** A triangle with an exclamation mark: errors and warnings. */
	warning: {
		width: 20,
		height: 20,
		shapes: [{ d: 'M10 2.2 18.6 17.4H1.4ZM9.1 7.4v5.2h1.8V7.4Zm0 6.6v1.8h1.8V14Z', fill: 'currentColor', fillRule: 'evenodd' }]
	},
	/** An arrow into a door: signing in. */
	signIn: {
		width: 18,
		height: 18,
		shapes: [line('M10.5 2.8h4.2v12.4h-4.2'), line('M2.8 9h8.4M8 5.6 11.4 9 8 12.4')]
	},
	/** An arrow out of a door: signing out. */
	leave: {
		width: 17,
		height: 16,
		shapes: [line('M6.5 2.2H2.3v11.6h4.2', '#fff'), line('M6 8h8.6M11.4 4.8 14.6 8l-3.2 3.2', '#fff')]
	},
	back: { width: 16, height: 16, shapes: [line('M13.5 8H2.8M7 3.8 2.8 8 7 12.2')] },
	/** Two arrows in a circle: syncing. */
	sync: {
		width: 18,
		height: 18,
		shapes: [line('M15 8.2A6 6 0 0 0 4.2 5.1M3 9.8a6 6 0 0 0 10.8 3.1'), line('M4 2.4v2.9h2.9M14 15.6v-2.9h-2.9')]
	},
	/** Three sliders: settings. */
	settings: {
		width: 18,
		height: 18,
		shapes: [
			line('M2.5 4.5h13M2.5 9h13M2.5 13.5h13'),
			{ d: 'M5 3h2.4v3H5Zm5.6 4.5H13v3h-2.4ZM6.4 12h2.4v3H6.4Z', fill: 'currentColor' }
		]
	},
	/** A clock face with a loop: repeated syncing. */
	autoSync: {
		width: 18,
		height: 18,
		shapes: [line('M9 2.5a6.5 6.5 0 1 1-6.1 4.2'), line('M9 5.6V9l2.4 1.6M2.2 3.6l.7 3.1 3-.8')]
	},
	/** A chain with a gap: no Webflow connection. */
	unlinked: {
		width: 14,
		height: 14,
		shapes: [
			line('M5.6 3.6 6.9 2.3a2.5 2.5 0 0 1 3.5 3.5L9.1 7.1M4.9 6.9 3.6 8.2a2.5 2.5 0 0 0 3.5 3.5l1.3-1.3', '#1C1B1F', 1.3),
			line('M2 2l1.4 1.4M12 12l-1.4-1.4M8.2 1.6v1.2M1.6 8.2h1.2', '#1C1B1F', 1.1)
		]
	},
	/** Linked boxes: fields connected as metafields. */
	metafields: {
		width: 22,
		height: 22,
		shapes: [line('M3 3h7v7H3ZM12 12h7v7h-7Z'), line('M10 6.5h4.5V12')]
	},
	/** The shop platform's mark: a shopping bag. */
	shop: {
		width: 22,
		height: 22,
		shapes: [
			{ d: 'M4.2 7h13.6l-1.2 12.6H5.4Z', fill: '#9dbd53' },
			line('M8 8.6V6a3 3 0 0 1 6 0v2.6', '#201515', 1.4)
		]
	},
	/** The Webflow mark: a "W" on blue. */
	webflow: {
		width: 22,
		height: 22,
		backdrop: { fill: '#146ef5', radius: 5 },
		shapes: [line('M4.4 7.4 7.4 15l3.6-7.6L14.6 15l3-7.6', '#fff', 1.8)]
	},
	previous: {
		width: 30,
		height: 30,
		backdrop: { fill: '#FAF4DA', radius: 4 },
		shapes: [line('M17.5 9.5 12 15l5.5 5.5', '#201515', 2)]
	},
	next: {
		width: 30,
		height: 30,
		backdrop: { fill: '#FAF4DA', radius: 4 },
		shapes: [line('M12.5 9.5 18 15l-5.5 5.5', '#201515', 2)]
	}
} satisfies Record<string, IconDrawing>;

export type IconName = keyof typeof icons;
